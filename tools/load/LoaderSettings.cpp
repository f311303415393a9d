/*
 * Starts from the defaults of LoaderSettings and replaces just the values that the registry
 * supplies, so a key that does not open is no error. The two keys are read independently of each
 * other.
 */
#include "tools/load/LoaderSettings.h"

#include "platform/registry/Key.h"

namespace tools::load {

using platform::registry::Hive;
using platform::registry::Key;

LoaderSettings readLoaderSettings()
{
    LoaderSettings settings;
    if (auto key = Key::open(Hive::LocalMachine, kConfigurationKey)) {
        // An empty text counts as not set; otherwise it would replace the default root /opt/qlpc.
        if (auto root = key->readString(kInstallRootValue); root && !root->empty())
            settings.installRoot = *root;
        // A missing value, or one of another type, leaves the partial load on.
        if (auto abort = key->readDword(kAbortLoadOnErrorValue))
            settings.abortLoadOnError = *abort != 0;
    }
    if (auto key = Key::open(Hive::LocalMachine, kEnvironmentKey)) {
        if (auto folder = key->readString(kVoiceConfigValue); folder && !folder->empty())
            settings.voiceConfigFolder = *folder;
        if (auto folder = key->readString(kVoiceProgramsValue); folder && !folder->empty())
            settings.voiceProgramsFolder = *folder;
    }
    return settings;
}

} // namespace tools::load
