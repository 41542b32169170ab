/*
 * Loads the built plug-in binary the way a Linux VST3 host does and hands out its factory,
 * alongside an in-memory byte stream for passing component state in and out. The constructor opens
 * the library and calls ModuleEntry with its native handle. Only if that succeeds does it fetch
 * the factory from GetPluginFactory. The destructor releases the factory and then calls
 * ModuleExit. factory2 and createComponent both dereference factory, so callers must check it for
 * null first.
 */
#pragma once

#include "host/BuiltBundle.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <string>

namespace vellotrax::test
{
/** The built bundle's module, opened as a Linux host does: ModuleEntry, then GetPluginFactory. */
class LoadedModule
{
public:
    LoadedModule()
    {
        if (! library.open (builtBinary().getFullPathName()))
            return;
        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        // ModuleEntry must succeed before GetPluginFactory is called; on any failure, factory
        // stays null.
        if (auto entry = (Entry) library.getFunction ("ModuleEntry"); entry != nullptr && entry (library.getNativeHandle()))
            if (auto getFactory = (GetFactory) library.getFunction ("GetPluginFactory"))
                factory = getFactory();
    }

    ~LoadedModule()
    {
        // The factory is released before ModuleExit, while the module is still set up.
        if (factory != nullptr)
            factory->release();
        if (auto exit = (bool (*)()) library.getFunction ("ModuleExit"))
            exit();
    }

    Steinberg::IPluginFactory2* factory2() const
    {
        void* result = nullptr;
        // On success, the caller holds the reference queryInterface added and must release it.
        return factory->queryInterface (Steinberg::IPluginFactory2_iid, &result) == Steinberg::kResultOk
                   ? static_cast<Steinberg::IPluginFactory2*> (result)
                   : nullptr;
    }

    /** A new audio component (the first class), initialised without a host context; the caller releases it. */
    Steinberg::Vst::IComponent* createComponent() const
    {
        // Class 0 is taken as the audio component; a failed lookup or creation gives null.
        Steinberg::PClassInfo info {};
        void* object = nullptr;
        if (factory->getClassInfo (0, &info) != Steinberg::kResultOk
            || factory->createInstance (info.cid, Steinberg::Vst::IComponent_iid, &object) != Steinberg::kResultOk)
            return nullptr;
        auto* component = static_cast<Steinberg::Vst::IComponent*> (object);
        component->initialize (nullptr);
        return component;
    }

    juce::DynamicLibrary library;
    Steinberg::IPluginFactory* factory = nullptr;
};

/** Bytes a host hands over or collects: reads, writes, seeks; owned by whoever made it. */
class ByteStream final : public Steinberg::IBStream
{
public:
    explicit ByteStream (std::string initial = {}) : bytes (std::move (initial)) {}

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numRead) override
    {
        // Reads clamp to what remains and treat a negative count as 0. With 10 bytes at position
        // 8, a read of 5 copies 2; at the end, a read copies 0 bytes and still returns kResultOk.
        const auto n = std::min ((size_t) std::max (numBytes, 0), bytes.size() - position);
        bytes.copy (static_cast<char*> (buffer), n, position);
        position += n;
        if (numRead != nullptr)
            *numRead = (Steinberg::int32) n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* written) override
    {
        // Overwrites what lies under the write and appends the rest. With 10 bytes at position 8,
        // writing 5 replaces 2 bytes and grows the stream to 13.
        bytes.replace (position, std::min ((size_t) numBytes, bytes.size() - position), static_cast<const char*> (buffer), (size_t) numBytes);
        position += (size_t) numBytes;
        if (written != nullptr)
            *written = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Positions count from 0, the current position or the end, and must land between 0 and the
        // size, so position never passes the end.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (Steinberg::int64) position : (Steinberg::int64) bytes.size();
        if (base + pos < 0 || base + pos > (Steinberg::int64) bytes.size())
            return Steinberg::kInvalidArgument;
        position = (size_t) (base + pos);
        return tell (result);
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    // Reference counting does nothing; the stream's owner decides its lifetime, so it can live on
    // the stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // Public, so tests can preload or inspect the bytes and the position.
    std::string bytes;
    size_t position = 0;
};
} // namespace vellotrax::test
