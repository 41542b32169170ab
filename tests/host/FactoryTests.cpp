// What a host reads from the bundle's factory, through the raw VST3 interfaces.

#include "host/LoadedModule.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <regex>

using namespace Steinberg;
using vellotrax::test::ByteStream;
using vellotrax::test::LoadedModule;

namespace
{
// Gives the 16 ID bytes as 32 uppercase hex digits with no separators, the form used in the table
// below and in moduleinfo.json.
std::string hex (const TUID id)
{
    return juce::String::toHexString (id, 16, 0).toUpperCase().toStdString();
}
} // namespace

TEST (Factory, ShowsTheVendorAndThreeClasses)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Korve");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 0x10);
    EXPECT_EQ (module.factory->countClasses(), 3);
}

TEST (Factory, ClassRecordsCarryTheIdentity)
{
    struct Row
    {
        const char* category;
        const char* id;
        const char* subCategories;
    };
    // Rows are in factory index order, and class i is checked against row i, so a change in the
    // order of the plug-in's classes breaks this table.
    const Row rows[] {
        { "Audio Module Class", "ABCDEF019182FAEB4B6F7276566C7478", "Fx" },
        { "Component Controller Class", "ABCDEF011234ABCD4B6F7276566C7478", "Fx" },
        { "Plugin Compatibility Class", "ABCDEF01C0DEF00D4B6F7276566C7478", "" },
    };

    LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    // The test releases this interface after the loop.
    auto* factory2 = module.factory2();
    ASSERT_NE (factory2, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_STREQ (info.category, rows[i].category);
        EXPECT_EQ (hex (info.cid), rows[i].id);
        EXPECT_STREQ (info.subCategories, rows[i].subCategories);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.name, "VELLOTRAX");
        EXPECT_STREQ (info.vendor, "Korve");
        EXPECT_STREQ (info.version, "1.0.0");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (info.classFlags, 0u);
    }
    factory2->release();
}

TEST (Factory, CompatibilityClassListsNoOlderClasses)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    PClassInfo info {};
    // Index 2 is the compatibility class, as in the table of the previous test.
    ASSERT_EQ (module.factory->getClassInfo (2, &info), kResultOk);

    void* object = nullptr;
    // On success the object holds an interface pointer that the test releases once the JSON is
    // written.
    ASSERT_EQ (module.factory->createInstance (info.cid, IPluginCompatibility_iid, &object), kResultOk);
    auto* compatibility = static_cast<IPluginCompatibility*> (object);
    ByteStream stream;
    EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), kResultOk);
    compatibility->release();

    // The stream's bytes are read as JSON text. An empty array means the class names no older
    // classes that it replaces.
    const auto json = juce::JSON::parse (juce::String (stream.bytes));
    ASSERT_TRUE (json.isArray()) << stream.bytes;
    EXPECT_EQ (json.getArray()->size(), 0);
}

TEST (Factory, ModuleInfoAgreesWithTheFactory)
{
    const auto file = vellotrax::test::builtBundle().getChildFile ("Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (file.existsAsFile());

    // The file is JSON5: drop the trailing commas before reading it as JSON.
    const auto text = std::regex_replace (file.loadFileAsString().toStdString(), std::regex (R"(,(\s*[}\]]))"), "$1");
    // The regex keeps only what follows the comma. For example, "[1, 2,\n]" becomes "[1, 2\n]",
    // which the JSON parser accepts.
    const auto json = juce::JSON::parse (juce::String (text));
    ASSERT_TRUE (json.isObject()) << text;
    EXPECT_EQ (json["Name"].toString(), "VELLOTRAX");
    EXPECT_EQ (json["Version"].toString(), "1.0.0");
    EXPECT_EQ (json["Factory Info"]["Vendor"].toString(), "Korve");
    const auto* classes = json["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    // Three classes, as countClasses reports. Index 0 is the audio module and index 2 is the
    // compatibility class.
    ASSERT_EQ (classes->size(), 3);
    EXPECT_EQ ((*classes)[0]["CID"].toString(), "ABCDEF019182FAEB4B6F7276566C7478");
    EXPECT_EQ ((*classes)[2]["Category"].toString(), "Plugin Compatibility Class");
    for (const auto& c : *classes)
        EXPECT_EQ (c["SDKVersion"].toString(), "VST 3.7.12");
}
