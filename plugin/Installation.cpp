// Stand-in until the installation procedure lands: nothing is copied or deleted.
#include "plugin/Installation.h"

bool TInstallation::Run(const std::string&, const std::string&) {
    FFatalError = true;
    return false;
}

bool RemoveDriverFiles(TDriver&, const std::string&) {
    return false;
}
