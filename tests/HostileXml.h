#pragma once

// XML documents that once held the framework's reader for seconds to hours with a few
// kilobytes, or made it read beyond the end of its text. Plain strings, so that tests
// with no framework on their side (the LV2 host, the app's) can hand them over too.

#include <string>
#include <vector>

namespace vellotrax::test
{
struct HostileXml
{
    const char* what;
    std::string text;
};

/** `k` references to a parameter entity of `k` tokens: the reader inserted each token
    into the middle of the declaration, for (k^2)^2 steps. */
inline std::string parameterEntitiesSquared (int k, const std::string& root, const std::string& content)
{
    std::string definition, references;
    for (int i = 0; i < k; ++i)
    {
        definition += i == 0 ? "x" : " x";
        references += "%a; ";
    }
    return "<!DOCTYPE " + root + " [ <!ENTITY % a \"" + definition + "\"> " + references + "<!ENTITY e \"v\"> ]><"
           + root + ">&e;" + content + "</" + root + ">";
}

/** An entity of `n` references to an empty one, read `times` times: it expanded to nothing,
    so it never counted towards the bound on what entities expand to. */
inline std::string emptyEntitiesReadOften (int n, int times, const std::string& root, const std::string& content)
{
    std::string definition, text;
    for (int i = 0; i < n; ++i)
        definition += "&z;";
    for (int i = 0; i < times; ++i)
        text += "&e;";
    return "<!DOCTYPE " + root + " [ <!ENTITY z \"\"> <!ENTITY e \"" + definition + "\"> ]><" + root + ">" + text
           + content + "</" + root + ">";
}

/** Entities that expand 10^12 times over, through twelve levels of definitions, declared
    for a document `root` whose text follows. */
inline std::string entitiesMultiplying (const std::string& root, const std::string& text)
{
    std::string declaration = "<!DOCTYPE " + root + " [<!ENTITY e0 \"ha\"> ";
    for (int level = 1; level <= 12; ++level)
    {
        declaration += "<!ENTITY e" + std::to_string (level) + " \"";
        for (int i = 0; i < 10; ++i)
            declaration += "&e" + std::to_string (level - 1) + ";";
        declaration += "\"> ";
    }
    return declaration + "]>" + text;
}

/** Each is read, or refused, at once: the declaration holds at most 16 KiB. */
inline std::vector<HostileXml> hostileDeclarations (const std::string& root, const std::string& content)
{
    return {
        { "parameter entities, 2.5 KB", parameterEntitiesSquared (400, root, content) },
        { "parameter entities, 4.9 KB", parameterEntitiesSquared (800, root, content) },
        { "parameter entities, a declaration of 16 KiB", parameterEntitiesSquared (2700, root, content) },
        { "empty entities read often", emptyEntitiesReadOften (4000, 20000, root, content) },
    };
}

/** States that once held a host or read beyond their end, for every format's restore:
    nothing of them is taken. */
inline std::vector<HostileXml> hostileStates()
{
    auto states = hostileDeclarations ("PARAMS", "");
    states.push_back ({ "a character reference cut short", "<PARAMS>&#x" });
    states.push_back ({ "a value cut short after a '&'", R"(<PARAMS><PARAM id="DRUBB" value="5&)" });
    return states;
}
} // namespace vellotrax::test
