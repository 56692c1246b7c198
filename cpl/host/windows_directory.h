// Where the utility finds its input file and writes its configuration files.
#pragma once

#include <string>

namespace rdprobe::host {

class WindowsDirectory {
  public:
    virtual ~WindowsDirectory() = default;

    // The directory in the platform's path syntax, without a trailing separator.
    virtual std::string Path() = 0;
};

}  // namespace rdprobe::host
