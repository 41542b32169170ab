// The framework's XML reader, which every saved state, settings file and editor-size
// file goes through. Also built in the sanitizer trees, where reading past the end of
// the text is caught.

#include "HostileXml.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using namespace vellotrax::test;

namespace
{
/** The document as the framework writes it on one line, or "refused". */
std::string read (const std::string& text)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return xml == nullptr ? "refused" : xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}
} // namespace

TEST (XmlReader, ReadsDeclarationsAsItAlwaysHas)
{
    const std::pair<const char*, const char*> cases[] {
        { R"(<a>&amp;&lt;&#65;&#x42;</a>)", "<a>&amp;&lt;AB</a>" },
        { R"(<!DOCTYPE a [<!ENTITY e "v">]><a>&e;</a>)", "<a>v</a>" },
        { R"(<!DOCTYPE a [<!ENTITY e "&f;g"> <!ENTITY f "h&amp;"> ]><a b="&e;">&e;</a>)", R"(<a b="h&amp;g">h&amp;g</a>)" },
        { R"(<!DOCTYPE a [<!ENTITY e "<b x='1'/>"> ]><a>&e;&e;</a>)", R"(<a><b x="1"/><b x="1"/></a>)" },
        { R"(<!DOCTYPE a [<!ENTITY % p "<!ENTITY e 'pv'>"> %p; ]><a>&e;</a>)", "<a>pv</a>" },
        { R"(<!DOCTYPE a [<!ENTITY % p "x y z"> %p; %p; <!ENTITY e "v"> ]><a>&e;</a>)", "<a>v</a>" },
        { R"(<!DOCTYPE a [ %p; <!ENTITY % p "<!ENTITY e q>"> ]><a>&e;</a>)", "<a>q</a>" },
        { R"(<!DOCTYPE a [<!ENTITY % p "<!ENTITY e"> %p; "w"> %q; ]><a>&e;</a>)", "<a>w</a>" },
        { R"(<!DOCTYPE a [<!ENTITY % p "a"> <!ENTITY % p "b"> <!ENTITY e "%p;"> %p; ]><a>&e;</a>)", "<a>%p;</a>" },
        { R"(<!DOCTYPE a [<!ENTITY % p SYSTEM "nofile"> %p; <!ENTITY e "v"> ]><a>&e;</a>)", "<a>v</a>" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (read (text), expected) << text;
}

TEST (XmlReader, RefusesDeclarationsBeyondItsBoundsAtOnce)
{
    // Hours each once, on a host's message thread.
    for (const auto& [what, text] : hostileDeclarations ("PARAMS", R"(<PARAM id="DRUBB" value="50"/>)"))
        EXPECT_EQ (read (text), "refused") << what;
}

TEST (XmlReader, ARefusalStandsWhateverFollows)
{
    // An unknown entity after the refusal once made the document read, with a mebibyte of text.
    for (const auto* after : { "", "&unknown;", "&#xZZ;", "&#1234567890123;" })
        EXPECT_EQ (read (entitiesMultiplying ("a", std::string ("<a>&e12;") + after + "<b/></a>")), "refused") << after;
}

TEST (XmlReader, AReferenceCutShortByTheEndEndsTheText)
{
    // Once read on past the text's end until a '<' or a zero byte turned up.
    for (const auto* reference : { "&#x", "&#x4", "&#X41", "&#", "&#1", "&", "&amp", "&e" })
    {
        for (const auto& text : { std::string ("<a>") + reference, std::string ("<a b=\"") + reference,
                                  std::string (R"(<!DOCTYPE a [<!ENTITY e "v">]><a>)") + reference })
            EXPECT_EQ (read (text), "refused") << text;
    }
}

TEST (XmlReader, BytesThatOnlyContinueACharacterAreReadAsText)
{
    // 0x89 on its own reads as a tab; a step back from after it once ended its token, or a
    // trimmed declaration, before it began, and the negative length crashed the host.
    const std::pair<std::string, const char*> cases[] {
        { "<!DOCTYPE a [<!ENTITY e \"v\"> \x89]><a>&e;</a>", "<a>v</a>" },
        { "<!DOCTYPE a [<!ENTITY e \"v\">]\x89\x89><a>&e;</a>", "<a>v</a>" },
        { "<!DOCTYPE \x89\x89><a>&e;</a>", "<a>e</a>" },
        { "<!DOCTYPE \x89\x89 ><a>&e;</a>", "<a>e</a>" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (read (text), expected) << text;
}

TEST (XmlReader, TokensAndTrimsOfDamagedTextStayWithinIt)
{
    const auto damaged = [] (const char* bytes) { return juce::String::fromUTF8 (bytes); };

    juce::StringArray tokens;
    tokens.addTokens (damaged ("a \x89" "b"), true);
    EXPECT_EQ (tokens.joinIntoString ("|"), "a||b");

    EXPECT_EQ (damaged ("\x89\x89  ").trimEnd(), damaged ("\x89\x89"));
    EXPECT_EQ (damaged ("\x89\x89>>").trimCharactersAtEnd (">"), damaged ("\x89\x89"));
}

TEST (XmlReader, AStartTagCutShortIsRefusedNotReadAsAnEmptyElement)
{
    // Once read as the element so far, with no error: a state cut short in its root's
    // start tag passed for one that sets nothing.
    const std::pair<const char*, const char*> cases[] {
        { "<PARAMS", "refused" },
        { "<PARAMS ", "refused" },
        { R"(<PARAMS a="1")", "refused" },
        { R"(<PARAMS a=1><PARAM id="DRUBB"/></PARAMS>)", "refused" },
        { R"(<PARAMS a="1"><PARAM id="DRUBB"/></PARAMS>)", R"(<PARAMS a="1"><PARAM id="DRUBB"/></PARAMS>)" },
        { "<a/>", "<a/>" },
        { "<a><b/></a>  ", "<a><b/></a>" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (read (text), expected) << text;
}
