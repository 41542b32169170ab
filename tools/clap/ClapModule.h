#pragma once

// A CLAP module loaded with dlopen, as hosts load one, for the renderer and the tests'
// CLAP host alike: no framework in it.

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

#include <string>

namespace vellotrax
{
/** The loaded module and its plug-in factory. */
class ClapModule final
{
public:
    explicit ClapModule (const std::string& path) : handle (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle != nullptr)
            entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
        if (entry != nullptr && entry->init (path.c_str()))
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    ~ClapModule()
    {
        if (factory != nullptr)
            entry->deinit();
        // Left loaded: the framework inside keeps threads and singletons to the end of the process.
    }

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};
} // namespace vellotrax
