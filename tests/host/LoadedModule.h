#pragma once

#include "host/BuiltBundle.h"

#include <juce_core/juce_core.h>
#include <pluginterfaces/base/ipluginbase.h>

namespace vellotrax::test
{
/** Opens the module as a Linux host does: ModuleEntry, then GetPluginFactory. */
class LoadedModule
{
public:
    LoadedModule()
    {
        if (! library.open (builtBinary().getFullPathName()))
            return;
        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        if (auto entry = (Entry) library.getFunction ("ModuleEntry"); entry != nullptr && entry (library.getNativeHandle()))
            if (auto getFactory = (GetFactory) library.getFunction ("GetPluginFactory"))
                factory = getFactory();
    }

    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();
        if (auto exit = (bool (*)()) library.getFunction ("ModuleExit"))
            exit();
    }

    Steinberg::IPluginFactory2* factory2() const
    {
        void* result = nullptr;
        if (factory->queryInterface (Steinberg::IPluginFactory2_iid, &result) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<Steinberg::IPluginFactory2*> (result);
    }

    juce::DynamicLibrary library;
    Steinberg::IPluginFactory* factory = nullptr;
};
} // namespace vellotrax::test
