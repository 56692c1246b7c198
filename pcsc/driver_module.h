// Where the handler finds the reader driver module orvioxl3.so (see ifd_oxlet3.h):
// $OXLET3_DRIVER, else oxlet3/orvioxl3.so beside the handler's own file, else orvioxl3.so
// beside it. Of the last two the first that exists; the installed one when neither does, so
// the error names where it should be.
#pragma once

#include <string>

std::string DriverModulePath();
