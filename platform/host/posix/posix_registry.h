// The registry on Linux: the platform's semantics from the registry tree, kept in the file
// "registry" of the state folder (format in platform/host/registry/registry_text.h). The file
// is read once when the object is made and rewritten after every change. A file that cannot
// be read as a registry is left alone: the registry then starts empty and refuses every
// change (kErrorAccessDenied), so nothing stored is lost.
#pragma once

#include <string>

#include "platform/host/registry/registry_tree.h"

namespace platform::posix {

class PosixRegistry : public registry::TreeRegistry {
  public:
    explicit PosixRegistry(std::string stateDirectory);

    const std::string& FilePath() const { return path_; }
    // False when an existing file could not be read as a registry.
    bool Loaded() const { return loaded_; }

  protected:
    bool Changed() override;

  private:
    std::string path_;
    bool loaded_ = true;
};

}  // namespace platform::posix
