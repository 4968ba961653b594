/*
 * Checks how DOS-style file names are taken apart, looked up, compared and matched on a file
 * system that tells upper from lower case. Splitting and pattern matching work on text alone and
 * run through tables of cases, while lookup and file identity need real files in a temporary
 * folder. The tests share no state, so a case can be added to one without touching the others.
 */
#include "platform/dos/names.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "platform/files/files.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(DosNames, SplitPathTakesTheLastDotOfTheLastComponent) {
    struct Case {
        const char* in;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // Both kinds of slash end the folder part. A leading dot starts a name, not an extension, and
    // a trailing dot is an extension of its own, so the three parts joined give back the input.
    const Case cases[] = {
        {"drawing.bmp", "", "drawing", ".bmp"},
        {"..\\pics\\a.b.pcx", "..\\pics\\", "a.b", ".pcx"},
        {"dir.x/noext", "dir.x/", "noext", ""},
        {"/abs/.hidden", "/abs/", ".hidden", ""},
        {"name.", "", "name", "."},
    };
    for (const Case& c : cases) {
        const dos::PathParts p = dos::splitPath(c.in);
        EXPECT_EQ(p.dir, c.dir) << c.in;
        EXPECT_EQ(p.name, c.name) << c.in;
        EXPECT_EQ(p.ext, c.ext) << c.in;
    }
}

TEST(DosNames, ResolveExistingPrefersExactThenUniqueCaseInsensitiveMatch) {
    TempDir t;
    const std::string upper = t.write("DRAWING.PCX", "x");
    const std::string dir = t.path.string() + "/";
    // Only one entry differs from the request by case alone, so the spelling on disk is returned.
    EXPECT_EQ(dos::resolveExisting(dir + "drawing.pcx"), upper);
    EXPECT_EQ(dos::resolveExisting(upper), upper);
    // Without a match the path comes back as it was asked for, not empty.
    EXPECT_EQ(dos::resolveExisting(dir + "missing.pcx"), dir + "missing.pcx");

    // From here two entries differ only by case, so a request that equals neither has no unique
    // match and is returned unchanged.
    const std::string lower = t.write("drawing.pcx", "x");
    EXPECT_EQ(dos::resolveExisting(dir + "drawing.pcx"), lower);                // exact wins
    EXPECT_EQ(dos::resolveExisting(dir + "Drawing.Pcx"), dir + "Drawing.Pcx");  // ambiguous
}

TEST(DosNames, SameFileFollowsHardLinksNotNames) {
    TempDir t;
    const std::string a = t.write("a.cnc", "x");
    // Same content as the first file but a file of its own, so equal bytes do not count as
    // identity.
    const std::string b = t.write("b.cnc", "x");
    fs::create_hard_link(a, t.path / "link.cnc");
    EXPECT_TRUE(dos::sameFile(a, (t.path / "link.cnc").string()));
    EXPECT_FALSE(dos::sameFile(a, b));
    EXPECT_FALSE(dos::sameFile(a, (t.path / "none").string()));
}

TEST(DosNames, PatternsMatchCaseInsensitively) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"PART.DXF", "*.dxf", true},
        {"part.dxf", "*.DXF", true},
        {"part.dxf.bak", "*.dxf", false},
        {"a.b.dxf", "*.dxf", true},
        {"part.dwg", "*.dxf", false},
        {"README", "*.*", true},
        {"p1.dxf", "p?.dxf", true},
        {"p12.dxf", "p?.dxf", false},
        {"plan", "*", true},
        {"x.wmf", "*x*.w*f", true},
        {"[a].dxf", "[a].dxf", true},
        {"", "*", true},
        {"a.b.DwG", "*.DWG", true},
        {"plan.dwgx", "*.DWG", false},
        {"dwg", "*.DWG", false},
        {"plan.bak", "P?AN.*", true},
        {"pan.bak", "P?AN.*", false},
        {"a1.dwg", "a[1].dwg", false},
        {"abx", "**x", true},
    };
    // The pattern must cover the whole name. A question mark takes exactly one character, a star
    // may take none, and brackets stand for themselves. The pattern *.* also accepts README, which
    // has no dot, whereas *.DWG needs its dot and refuses dwg. In x.wmf against *x*.w*f the first
    // two stars take nothing and the last takes the m.
    for (const Case& c : cases) EXPECT_EQ(dos::matchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

}  // namespace
