// A DetectionResult as the program prints it: JSON, one object {"records": [...]} with one
// entry per record (port, speed, readerKind, driverName, terminalInfo and its items, null when
// the record has none), or a few lines per record for people.
#pragma once

#include <string>

#include "cpl/detect/detection_result.h"

namespace rdprobe_tool {

std::string DetectionJson(const rdprobe::DetectionResult& result);
std::string DetectionText(const rdprobe::DetectionResult& result);

}  // namespace rdprobe_tool
