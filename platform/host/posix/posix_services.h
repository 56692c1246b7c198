// The service control manager on Linux: the service control model over the posix registry,
// with the services' states (name, running or stopped, marked for deletion) kept in the file
// "services" of the state folder, one line per service: "<name in hex> <state> <0|1>". Nothing
// runs: a started service is only recorded as running, and a stop takes effect at once.
// An unreadable file is left alone and the database starts empty.
#pragma once

#include <string>

#include "platform/host/services/service_control_model.h"

namespace platform::posix {

class PosixServices : public services::ServiceControlModel {
  public:
    PosixServices(rdprobe::host::Registry& registry, rdprobe::host::Clock& clock,
                  std::string stateDirectory);

  protected:
    void Changed() override;

  private:
    std::string path_;
    bool loaded_ = true;
};

}  // namespace platform::posix
