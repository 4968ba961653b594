// The annotation kinds of the whole drawing: MTEXT's inline codes and layout, and drawings
// the other program (ezdxf) writes in each version from 2000 to 2018, with ink where that
// program puts the lines, arrowheads, words, frames and proxy graphics; damaged proxy
// graphics drawn as far as they go.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "drawpane/dxf_reader.h"
#include "drawpane/dxf_whole.h"
#include "drawpane/viewer.h"
#include "drawpane/whole_figure.h"
#include "drawpane_kit.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace {

using drawpane::figure::Align;
using drawpane::figure::Layout;

// ---- MTEXT's codes ----

// The runs of a layout as "text@height" (and "#colour" when it has one), lines by baseline.
std::vector<std::string> lines(const Layout& l) {
    // A new line of output begins whenever a run's baseline differs from the one before. The
    // starting value 1 lies above the layouts' first baseline (-2 for height 2), so the first run
    // opens a line and out.back() has something to refer to.
    std::vector<std::string> out;
    double baseline = 1;
    for (const auto& r : l.runs) {
        // The comparison is exact, so runs belong to one line here just when the layout gave them
        // the identical y.
        if (r.at.y != baseline) out.emplace_back();
        baseline = r.at.y;
        std::ostringstream s;
        s << (out.back().empty() ? "" : "|") << r.text << "@" << r.height;
        if (r.color >= 0) s << "#" << r.color;
        out.back() += s.str();
    }
    return out;
}

// Neighbouring pieces of the same look are expected as one run. In the \H2x case the height goes
// 2, 2 * 2 = 4, then 4 * 0.5 = 2; the y after the group is back at 2 as well, so "half" and "y"
// join into "halfy@2". A colour appears only once a \C code has set it, and 256 is kept as a
// number of its own.
TEST(Mtext, InlineCodesGiveTheTextItsLinesHeightsAndColours) {
    struct Case {
        const char* value;
        std::vector<std::string> expected;
    } cases[] = {
        {"one\\Ptwo^Jthree", {"one@2", "two@2", "three@2"}},
        {"a\\~b \\\\ \\{c\\}", {"a b \\ {c}@2"}},
        {"x{\\H3;big}y", {"x@2|big@3|y@2"}},
        {"x{\\H2x;big\\H0.5x;half}y", {"x@2|big@4|halfy@2"}},
        {"\\C1;red\\C256;layer", {"red@2#1|layer@2#256"}},
        {"{\\fArial|b1|i0|c0|p34;font}\\W0.8;\\T1.1;\\Q10;\\A1;\\pxi-3,l3;plain", {"fontplain@2"}},
        {"\\Lunder\\l \\Oover\\o \\Kstrike\\k", {"under@2|over@2|strike@2"}},
        {"1\\S1/2; 3\\S+0.1^-0.2; x\\S2^;", {"1 1/2 3 +0.1/-0.2 x2@2"}},
        {"%%d and %%c stay for the painter", {"%%d and %%c stay for the painter@2"}},
        {"unknown \\Y code", {"unknown \\Y code@2"}},
    };
    for (const Case& c : cases) {
        // Height 2, reference width 0 and spacing factor 1: with no width to wrap at, lines end
        // just where the text's own codes end them.
        const Layout l = drawpane::figure::layOut(c.value, 2, 0, 1, Align::left);
        EXPECT_EQ(lines(l), c.expected) << c.value;
    }
}

TEST(Mtext, AParagraphsOwnAlignmentHoldsForItAndTheParagraphsAfterIt) {
    const Layout l =
        drawpane::figure::layOut("left\\P\\pxqc;centre\\Pstill centre\\P\\pi1,qr;right", 2, 40, 1, Align::left);
    std::vector<int> aligns;
    // The alignment is compared as a number: 0 for left, 1 for centre, 2 for right. The third
    // paragraph has no code of its own and still gives 1, taken over from the second.
    for (const auto& r : l.runs) aligns.push_back(static_cast<int>(r.align));
    EXPECT_EQ(aligns, (std::vector<int>{0, 1, 1, 2}));
    // Fatal, because the lines below index the runs up to 3.
    ASSERT_EQ(l.runs.size(), 4u);
    EXPECT_DOUBLE_EQ(l.runs[1].at.x, 20);  // the middle of the reference width
    EXPECT_DOUBLE_EQ(l.runs[3].at.x, 40);
}

// A column starts at a multiple of width plus gap, here 10 + 2, so x is 0, 12, 24. Lines are 5/3 *
// 2 = 10/3 apart. With a column height of 6, two lines fit (2 + 10/3 = 5.33) and a third (8.67)
// does not; with a height of 3 one line fits, and the last column takes the other three although
// they overrun it.
TEST(Mtext, ColumnsOf2018TakeTheTextAtEachColumnBreakOrWhenTheColumnIsFull) {
    struct Case {
        const char* what;
        const char* value;
        drawpane::figure::Groups columns;
        std::vector<std::pair<double, double>> at;  // of each run
    } cases[] = {
        {"static",
         "a\\Nb\\Nc",
         {{71, "1"}, {72, "3"}, {44, "10"}, {45, "2"}, {41, "20"}},
         {{0, -2}, {12, -2}, {24, -2}}},
        {"dynamic, a height each",
         "1\\P2\\P3\\P4",
         {{71, "2"}, {72, "2"}, {44, "10"}, {45, "2"}, {46, "6"}, {46, "6"}},
         {{0, -2}, {0, -2 - 10.0 / 3}, {12, -2}, {12, -2 - 10.0 / 3}}},
        {"dynamic, the last column takes the rest",
         "1\\P2\\P3\\P4",
         {{71, "2"}, {72, "2"}, {44, "10"}, {45, "2"}, {41, "3"}},
         {{0, -2}, {12, -2}, {12, -2 - 10.0 / 3}, {12, -2 - 20.0 / 3}}},
        {"none", "a\\Nb", {}, {{0, -2}, {0, -2 - 10.0 / 3}}},
    };
    for (const Case& c : cases) {
        // The order of the groups matters: 41 stands for the text's reference width before the
        // "Embedded Object" marker and for the column height after it. The column groups are
        // therefore appended at the end.
        drawpane::figure::Groups g = {{10, "0"}, {20, "0"}, {40, "2"}, {41, "10"}, {1, c.value}, {101, "Embedded Object"}};
        g.insert(g.end(), c.columns.begin(), c.columns.end());
        drawpane::figure::Figure f;
        ASSERT_TRUE(drawpane::figure::mtext(g, {}, f)) << c.what;
        std::vector<std::pair<double, double>> at;
        // Both sides are rounded to six decimals, so that the pairs can be compared with ==
        // although thirds such as 10/3 may differ in their last bits.
        for (const auto& r : f.runs) at.emplace_back(std::round(r.at.x * 1e6) / 1e6, std::round(r.at.y * 1e6) / 1e6);
        std::vector<std::pair<double, double>> expected = c.at;
        for (auto& [x, y] : expected) y = std::round(y * 1e6) / 1e6;
        EXPECT_EQ(at, expected) << c.what;
    }
}

TEST(Mtext, UnderlinesAndOverlinesRunUnderAndOverTheirWordsOnly) {
    const Layout l = drawpane::figure::layOut("\\Lunder\\l \\Oover\\o plain", 2, 0, 1, Align::left);
    // Two strokes for three words: the plain word gets none, and the strokes come in the order of
    // the text.
    ASSERT_EQ(l.strokes.size(), 2u);
    const auto& under = l.strokes[0].points;
    const auto& over = l.strokes[1].points;
    EXPECT_LT(under[0].y, -2);  // below the baseline
    EXPECT_GT(over[0].y, 0);    // above the capitals
    EXPECT_DOUBLE_EQ(under[0].x, 0);
    // The underline stops at the end of the word and leaves out the space after \l, while the
    // overline's start below counts that space in.
    EXPECT_DOUBLE_EQ(under[1].x, drawpane::figure::textWidth("under", 2));
    EXPECT_DOUBLE_EQ(over[0].x, drawpane::figure::textWidth("under ", 2));
    EXPECT_DOUBLE_EQ(over[1].x, drawpane::figure::textWidth("under over", 2));
}

TEST(Mtext, ParagraphsWrapAtTheReferenceWidthAndLinesAreSpacedFiveThirdsOfTheHeight) {
    // The width is that of two words and one per cent more, so that rounding cannot push the
    // second word down, while a third word still does not fit.
    const double h = 2, width = drawpane::figure::textWidth("aaaa bbbb", h) * 1.01;
    const Layout l = drawpane::figure::layOut("aaaa bbbb cccc dddd\\Pe", h, width, 1.5, Align::left);
    EXPECT_EQ(lines(l), (std::vector<std::string>{"aaaa bbbb@2", "cccc dddd@2", "e@2"}));
    ASSERT_EQ(l.runs.size(), 3u);
    EXPECT_DOUBLE_EQ(l.runs[0].at.y, -h);  // the first baseline a capital's height below the top
    // With a spacing factor of 1.5 and height 2 the baselines are 5/3 * 1.5 * 2 = 5 apart. The
    // last wrapped line and the new paragraph are spaced like lines within a paragraph.
    EXPECT_DOUBLE_EQ(l.runs[1].at.y - l.runs[2].at.y, 5.0 / 3 * 1.5 * h);
    EXPECT_LE(l.width, width);
    // A word longer than the width stands alone on its line.
    EXPECT_EQ(
        lines(drawpane::figure::layOut("a verylongword b", h, drawpane::figure::textWidth("a", h), 1, Align::left)),
        (std::vector<std::string>{"a@2", "verylongword@2", "b@2"}));
}

TEST(Mtext, TheAttachmentPointPlacesTheBoxAndTheRotationTurnsItAboutThatPoint) {
    // Attachment 1..9: where the insertion point lies on the box (column, row).
    for (int attachment = 1; attachment <= 9; ++attachment) {
        // Group 71 carries the attachment. The width of 40 is far more than the words need, so the
        // box height comes from the two lines of the \P alone.
        drawpane::figure::Groups g = {{10, "100"}, {20, "50"}, {40, "2"}, {41, "40"}, {71, std::to_string(attachment)}, {1, "one\\Ptwo"}};
        drawpane::figure::Figure f;
        ASSERT_TRUE(drawpane::figure::mtext(g, {}, f));
        ASSERT_EQ(f.runs.size(), 2u);
        const int column = (attachment - 1) % 3, row = (attachment - 1) / 3;
        const double height = 2 + 5.0 / 3 * 2;  // the top line's height, a line spacing
        // A line alone in its look: at the insertion point's x, aligned by the column.
        EXPECT_NEAR(f.runs[0].at.x, 100, 1e-9) << attachment;
        // The column number equals the alignment's number, 0 to 2, which is why the two can be
        // compared directly.
        EXPECT_EQ(static_cast<int>(f.runs[0].align), column) << attachment;
        // The row moves the text up by half the box height at a time. For attachment 5 the row is
        // 1 and the height 5.33, so the first baseline lies at 50 - 2 + 2.67 = 50.67.
        EXPECT_NEAR(f.runs[0].at.y, 50 - 2 + row * height / 2, 1e-9) << attachment;
    }
    // Turned by 90 degrees (group 50, or a direction in 11/21): the text runs upwards, and
    // the line below the first comes to lie on its right.
    for (const auto& direction :
         {drawpane::figure::Groups{{50, "90"}}, drawpane::figure::Groups{{11, "0"}, {21, "1"}}}) {
        // Without a group 71 the box hangs from its top left corner. The first baseline is then 3
        // below the insertion point before turning, and (0, -3) turned by 90 degrees becomes (3,
        // 0).
        drawpane::figure::Groups g = {{10, "0"}, {20, "0"}, {40, "3"}, {1, "one\\Ptwo"}};
        g.insert(g.end(), direction.begin(), direction.end());
        drawpane::figure::Figure f;
        ASSERT_TRUE(drawpane::figure::mtext(g, {}, f));
        ASSERT_EQ(f.runs.size(), 2u);
        EXPECT_NEAR(f.runs[0].rotation, 3.14159265358979 / 2, 1e-9);
        EXPECT_NEAR(f.runs[0].at.x, 3, 1e-9);
        EXPECT_NEAR(f.runs[0].at.y, 0, 1e-9);
        // The line spacing 5/3 * 3 = 5, which led downwards before the turn, now leads to the
        // right.
        EXPECT_NEAR(f.runs[1].at.x, 3 + 5, 1e-9);
    }
}

TEST(Mtext, ABackgroundOfItsOwnColourLiesUnderTheTextBeyondTheBoxByTheFillScale) {
    struct Case {
        const char* what;
        drawpane::figure::Groups more;
        bool filled, framed;
    } cases[] = {
        {"colour 2", {{90, "1"}, {63, "2"}, {45, "1.5"}}, true, false},
        {"colour and frame", {{90, "17"}, {63, "2"}, {45, "1.5"}}, true, true},
        {"the ground's colour: not drawn", {{90, "3"}, {63, "2"}, {45, "1.5"}}, false, false},
        {"none", {{63, "2"}}, false, false},
    };
    for (const Case& c : cases) {
        // One line of height 2 in a width of 30 makes a box from (0, 0) to (30, -2). The fill
        // scale 1.5 adds a margin of (1.5 - 1) * 2 = 1 on each side, hence the corners -1, 31, 1
        // and -3 below.
        drawpane::figure::Groups g = {{10, "0"}, {20, "0"}, {40, "2"}, {41, "30"}, {1, "text"}};
        g.insert(g.end(), c.more.begin(), c.more.end());
        drawpane::figure::Figure f;
        ASSERT_TRUE(drawpane::figure::mtext(g, {}, f)) << c.what;
        // Each bool counts as 0 or 1, which gives the number of strokes. The assertion is fatal
        // since the checks below index them: the fill comes first, so that the frame lies on top
        // of it.
        ASSERT_EQ(f.strokes.size(), std::size_t{c.filled} + std::size_t{c.framed}) << c.what;
        if (c.filled) {
            const auto& fill = f.strokes[0];
            EXPECT_TRUE(fill.filled) << c.what;
            EXPECT_EQ(fill.color, 2) << c.what;
            EXPECT_DOUBLE_EQ(fill.points[0].x, -1) << c.what;  // (1.5 - 1) times the height
            EXPECT_DOUBLE_EQ(fill.points[1].x, 31) << c.what;
            EXPECT_DOUBLE_EQ(fill.points[0].y, 1) << c.what;
            EXPECT_DOUBLE_EQ(fill.points[2].y, -3) << c.what;
        }
        if (c.framed) {
            EXPECT_FALSE(f.strokes[1].filled) << c.what;
        }
    }
}

// ---- feature control frames and leaders ----

TEST(Tolerance, EachCellIsAFrameEachLineARowBelowTheLastAndTheCharacteristicIsDrawn) {
    drawpane::figure::Tables tables;
    // Text height 2, gap 0.5 and overall scale 1; the rows come out twice the text height, 4 units
    // tall.
    tables.entry("DIMSTYLE", {{2, "TOL"}, {140, "2"}, {147, "0.5"}, {40, "1"}});
    // %%v separates cells and ^J separates rows. The first row has a symbol, a value and one datum
    // followed by empty cells, the second a symbol and a value, which leaves 3 + 2 = 5 frames. In
    // a value cell the gdt letters n and m turn into the text %%c and (M).
    const drawpane::figure::Groups g = {{3, "TOL"}, {10, "100"}, {20, "50"}, {1, "{\\Fgdt;j}%%v{\\Fgdt;n}0.5{\\Fgdt;m}%%vA%%v%%v^J{\\Fgdt;u}%%v0.1"}};
    drawpane::figure::Figure f;
    ASSERT_TRUE(drawpane::figure::tolerance(g, tables, f));
    std::vector<std::string> texts;
    for (const auto& r : f.runs) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"%%c0.5(M)", "A", "0.1"}));  // no frame for the empty datums
    // The frames (top left, top right, bottom right, bottom left) and what lies in each.
    using Box = std::vector<drawpane::figure::Point>;
    std::vector<Box> frames;
    std::vector<int> inside;
    // Gives the index of the frame that strictly contains the point, or -1 for none. A point on an
    // edge belongs to no frame. It sees the frames gathered so far, as the vector is captured by
    // reference.
    const auto frameOf = [&](drawpane::figure::Point p) {
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (p.x > frames[i][0].x && p.x < frames[i][1].x && p.y > frames[i][3].y && p.y < frames[i][0].y)
                return static_cast<int>(i);
        return -1;
    };
    for (const auto& s : f.strokes) {
        // A closed four-point stroke with a level top edge is taken for a frame; any other stroke
        // is noted as ten times the frame of its start plus the frame of its end. So 33 means that
        // both ends are in frame 3, and a symbol's stroke must come after its frame in the figure
        // to be found in it.
        if (s.closed && s.points.size() == 4 && s.points[0].y == s.points[1].y) frames.push_back(s.points);
        else inside.push_back(frameOf(s.points[0]) * 10 + frameOf(s.points.back()));  // a stroke of a symbol
    }
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_DOUBLE_EQ(frames[0][0].x, 100);
    EXPECT_DOUBLE_EQ(frames[0][0].y, 50 + 2);  // the insertion point halfway up the first row
    EXPECT_DOUBLE_EQ(frames[0][3].y, 50 - 2);
    EXPECT_DOUBLE_EQ(frames[0][1].x - frames[0][0].x, 4);  // a symbol's frame square
    EXPECT_DOUBLE_EQ(frames[1][0].x, frames[0][1].x);      // the next frame where the last ends
    EXPECT_DOUBLE_EQ(frames[3][0].y, 50 - 2);              // the second row under the first
    EXPECT_DOUBLE_EQ(frames[3][0].x, 100);
    // Position: a circle and two lines in the first frame; straightness: a line in the fourth.
    EXPECT_EQ(inside, (std::vector<int>{0, 0, 33}));
    // The circle of the position symbol is an arc and not a stroke, so it is missing from the list
    // above and is checked here.
    ASSERT_EQ(f.arcs.size(), 1u);
    EXPECT_EQ(frameOf(f.arcs[0].centre), 0);
    EXPECT_TRUE(f.arcs[0].full);
    for (std::size_t i = 0; i < f.runs.size(); ++i) {  // each text inside its frame, clear of its edges
        const int frame = frameOf(f.runs[i].at);
        // Frames 0 and 3 hold the drawn symbols, which leaves 1, 2 and 4 for the three texts.
        EXPECT_EQ(frame, (std::vector<int>{1, 2, 4})[i]) << i;
        // The text height 2 above the baseline must stay below the frame's top. The check before
        // this one does not stop the test, so max() keeps a -1 from being used as an index.
        EXPECT_LT(f.runs[i].at.y + 2, frames[static_cast<std::size_t>(std::max(frame, 0))][0].y) << i;
    }
}

TEST(Leader, TheHookLineReachesPastTheTextAndTheArrowheadFollowsTheDimensionStyle) {
    drawpane::figure::Tables tables;
    // The overall scale in 40 multiplies the style's other sizes: the arrowhead is 2 * 1.5 = 3
    // long and the gap 0.5 * 1.5 = 0.75. Overriding 41 with 4 gives 4 * 1.5 = 6.
    tables.entry("DIMSTYLE", {{2, "L"}, {41, "2"}, {40, "1.5"}, {147, "0.5"}, {77, "1"}});
    // The last vertex is at x 10, where the hook line begins: gap and text width put its end at 10
    // + 0.75 + 4 = 14.75, or at 5.25 when it runs leftwards. In the leader itself 41 is the text's
    // width, whereas in the style and in its overrides it is the arrow's size.
    const drawpane::figure::Groups vertices = {{3, "L"}, {76, "2"}, {10, "0"}, {20, "0"}, {10, "10"}, {20, "10"}};
    struct Case {
        const char* what;
        drawpane::figure::Groups more;
        double lastX;  // of the line
        double arrow;  // the arrowhead's length, 0 for none
    } cases[] = {
        {"plain", {}, 10, 3},
        {"hook line to text 4 wide", {{73, "0"}, {75, "1"}, {41, "4"}}, 10 + 0.75 + 4, 3},
        {"hook line leftwards", {{73, "0"}, {75, "1"}, {41, "4"}, {74, "1"}}, 10 - 4.75, 3},
        {"hook line but no text", {{73, "3"}, {75, "1"}, {41, "4"}}, 10, 3},
        {"no arrowhead", {{71, "0"}}, 10, 0},
        {"arrowhead overridden",
         {{1001, "ACAD"}, {1000, "DSTYLE"}, {1002, "{"}, {1070, "41"}, {1040, "4"}, {1002, "}"}},
         10,
         6},
    };
    for (const Case& c : cases) {
        drawpane::figure::Groups g = vertices;
        g.insert(g.end(), c.more.begin(), c.more.end());
        drawpane::figure::Figure f;
        ASSERT_TRUE(drawpane::figure::leader(g, tables, f)) << c.what;
        ASSERT_FALSE(f.strokes.empty()) << c.what;
        EXPECT_DOUBLE_EQ(f.strokes[0].points.back().x, c.lastX) << c.what;
        // The line comes first and the arrowhead second; without an arrowhead there must be no
        // stroke but the line.
        ASSERT_EQ(f.strokes.size(), c.arrow > 0 ? 2u : 1u) << c.what;
        if (c.arrow > 0) {
            const auto& head = f.strokes[1];
            EXPECT_TRUE(head.filled) << c.what;
            EXPECT_DOUBLE_EQ(head.points[0].x, 0) << c.what;  // the tip on the first vertex
            // The middle of the arrowhead's base. The tip is at the origin, so its distance from
            // there is the arrowhead's length, and equal x and y mean that it lies on the first
            // segment, which rises at 45 degrees.
            const double mid = (head.points[1].x + head.points[2].x) / 2,
                         midY = (head.points[1].y + head.points[2].y) / 2;
            EXPECT_NEAR(std::hypot(mid, midY), c.arrow, 1e-9) << c.what;  // towards the second vertex
            EXPECT_NEAR(mid, midY, 1e-9) << c.what;
        }
    }
}

TEST(Leader, AnArrowOfABlockIsThatBlockAtTheTipTurnedAlongTheFirstSegment) {
    drawpane::figure::Tables tables;
    // The arrow is named by the handle of a block record: 341 holds 2A, and the record with that
    // handle gives the name _DOT. Both the style and the override lead through this entry.
    tables.entry("BLOCK_RECORD", {{5, "2A"}, {2, "_DOT"}});
    tables.entry("DIMSTYLE", {{2, "D"}, {41, "2"}, {341, "2A"}});
    for (const auto& [what, more] : {std::pair<const char*, drawpane::figure::Groups>{"of the style", {}},
                                     {"overridden", {{1000, "DSTYLE"}, {1070, "341"}, {1005, "2A"}}}}) {
        // The overridden case names a style that is not in the tables, so the block can come from
        // the override alone. Comparing with a std::string compares the characters and not the
        // pointers.
        drawpane::figure::Groups g = {
            {3, what == std::string("overridden") ? "STANDARD" : "D"}, {10, "5"}, {20, "5"}, {10, "5"}, {20, "15"}};
        g.insert(g.end(), more.begin(), more.end());
        drawpane::figure::Figure f;
        ASSERT_TRUE(drawpane::figure::leader(g, tables, f)) << what;
        ASSERT_EQ(f.blocks.size(), 1u) << what;
        ASSERT_EQ(f.strokes.size(), 1u) << what;  // the line; no closed arrowhead
        const auto& b = f.blocks[0];
        // Style D sets an arrow size of 2 and no overall scale. With no style found, the default
        // size 0.18 is expected.
        const double size = what == std::string("overridden") ? 0.18 : 2;
        EXPECT_EQ(b.name, "_DOT") << what;
        EXPECT_DOUBLE_EQ(b.e, 5) << what;
        EXPECT_DOUBLE_EQ(b.f, 5) << what;
        // The block's x axis along the way to the tip (downwards), a unit the arrow's size.
        EXPECT_NEAR(b.a, 0, 1e-12) << what;
        // (a, c) is where the block's unit x axis ends up. The segment runs up from (5, 5) to (5,
        // 15), so the way to the tip is (0, -1) times the size.
        EXPECT_NEAR(b.c, -size, 1e-12) << what;
        // A positive determinant means a pure turn with scaling; a mirrored block would give the
        // same value with a minus sign.
        EXPECT_NEAR(b.a * b.d - b.b * b.c, size * size, 1e-12) << what;  // turned, not mirrored
    }
}

// ---- proxy graphics ----

std::string word(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// Copies the eight bytes in the machine's own order, which agrees with word()'s low byte first on
// a little-endian machine.
std::string real(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}
// The size in front counts its own eight bytes of header. A line of two vertices has a body of 4 +
// 6 * 8 = 52 bytes and so states 60.
std::string prim(std::uint32_t type, const std::string& body) {
    return word(8 + static_cast<std::uint32_t>(body.size())) + word(type) + body;
}
// The whole has the same kind of header: total size including these eight bytes, then the number
// of primitives. Two lines of 60 bytes make 128.
std::string graphics(const std::vector<std::string>& prims) {
    std::string body;
    for (const std::string& p : prims) body += p;
    return word(8 + static_cast<std::uint32_t>(body.size())) + word(static_cast<std::uint32_t>(prims.size())) + body;
}
// Writes the bytes as hex in group 310, at most 127 bytes or 254 digits a group, after the
// declared size in group 92. The 128 bytes of two lines already need two groups, so the reader has
// to join them. The declared size is separate from the bytes so that a test can make them
// disagree.
drawpane::figure::Groups proxyGroups(const std::string& bytes, std::size_t declared) {
    static const char* digits = "0123456789ABCDEF";
    drawpane::figure::Groups g = {{92, std::to_string(declared)}};
    for (std::size_t i = 0; i < bytes.size(); i += 127) {
        std::string hex;
        for (std::size_t k = i; k < std::min(bytes.size(), i + 127); ++k) {
            // The cast to unsigned matters: where char is signed, a byte from 0x80 up would
            // otherwise give a negative index.
            hex += digits[static_cast<unsigned char>(bytes[k]) >> 4];
            hex += digits[static_cast<unsigned char>(bytes[k]) & 15];
        }
        g.push_back({310, hex});
    }
    return g;
}

// Damage inside a primitive whose size is sound costs that primitive, and the one after it is
// still drawn. Damage to the sizes, such as a size of 0 or a cut end, leaves nothing to step on
// by, so drawing ends there. Cutting 5 of the 128 bytes breaks the second line and leaves one
// stroke.
TEST(ProxyGraphics, DamagedBytesDrawWhatCameBeforeTheDamage) {
    const std::string line = prim(6, word(2) + real(0) + real(0) + real(0) + real(10) + real(0) + real(0));
    const std::string good = graphics({line, line});
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t declared;
        std::size_t strokes;
    } cases[] = {
        {"whole", good, good.size(), 2},
        {"fewer bytes than declared", good.substr(0, good.size() - 5), good.size(), 1},
        {"declared fewer than there are", good, good.size() - 5, 1},
        {"a primitive of size 0", graphics({line, word(0) + word(6), line}), 0, 1},
        {"a count beyond the bytes", graphics({prim(6, word(0x7FFFFFFF) + real(0)), line}), 0, 1},
        {"a string without its end",
         graphics({line, prim(10, std::string(72, '\0') + real(2.5) + real(1) + real(0) + "ABC")}), 0, 1},
        {"a number that is none",
         graphics({prim(6, word(2) + real(0) + real(0) + real(0) + real(NAN) + real(0) + real(0)), line}), 0, 1},
        {"a shell naming vertices it does not have",
         graphics(
             {prim(9, word(1) + real(0) + real(0) + real(0) + word(4) + word(3) + word(0) + word(7) + word(9)), line}),
         0, 2},
        {"an arc sweeping past any number of turns",
         graphics({prim(4, real(0) + real(0) + real(0) + real(5) + real(0) + real(0) + real(1) + real(1) + real(0) +
                               real(0) + real(1e300)),
                   line}),
         0, 2},
        {"header only", good.substr(0, 8), 8, 0},
    };
    for (const Case& c : cases) {
        drawpane::figure::Figure f;
        // A declared size of 0 in the table stands for the true number of bytes. The result must
        // say whether something was drawn, so the header alone gives false.
        const bool drawn =
            drawpane::figure::proxyGraphics(proxyGroups(c.bytes, c.declared ? c.declared : c.bytes.size()), {}, f);
        EXPECT_EQ(f.strokes.size(), c.strokes) << c.what;
        EXPECT_EQ(drawn, c.strokes > 0) << c.what;
    }
}

// ---- drawings the other program writes ----

std::string python() {
    // Takes the first interpreter that can import both modules, trying the fixed path before the
    // one on PATH. An empty result makes the caller skip its test.
    for (const char* p : {"/usr/bin/python3", "python3"}) {
        const std::string cmd = std::string(p) + " -c 'import ezdxf, matplotlib' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) return p;
    }
    return "";
}

struct Picture {
    int result = 0;
    drawpane::DxfReading reading;
    QImage image;
};

Picture paint(const std::string& path, int size) {
    kit::ensureQtApp();
    Picture p;
    // Has to be set before the reading starts, because it is passed in with the call and selects
    // the whole drawing.
    p.reading.whole = true;
    // The format has no alpha, and the ground is filled with pure white, so that any other pixel
    // value can count as ink later.
    p.image = QImage(size, size, QImage::Format_RGB32);
    p.image.fill(Qt::white);
    // The surface draws into the picture's own image through a pointer, so the image must have its
    // final size before this and must not be replaced until the drawing is done.
    win::RasterSurface surface(&p.image);
    win::HDC dc = win::CreateSurfaceDC(&surface);
    drawpane::setUpMapping(dc, size, size);
    // The reader takes a metafile next to the device context. The tests look at the image alone,
    // so the metafile is closed and deleted unread.
    win::HDC metafile = win::CreateMetaFile(nullptr);
    p.result = drawpane::readDxfDrawing(path.c_str(), dc, metafile, p.reading);
    win::DeleteDC(dc);
    win::DeleteMetaFile(win::CloseMetaFile(metafile));
    return p;
}

// The other program's ink, by kind.
struct Expected {
    struct Shape {
        std::string kind;
        char what;  // P a point, B a word's box, T an insertion point with a height
        std::vector<double> values;
    };
    std::vector<Shape> shapes;
    // Remains -1 when the script prints no line of counts, which the test takes as a failed run.
    long drawn = -1, skipped = -1;
};

// Writes the drawing of `version` to path, and reads where the other program puts its ink.
Expected written(const std::string& py, const char* version, const std::string& path) {
    Expected e;
    // The quotes keep a path with spaces in one piece for the shell. Error output is dropped, so a
    // failure shows through the exit status and the missing counts.
    const std::string cmd =
        py + " '" FIXTURES_DIR "/whole_annotation.py' --write " + version + " '" + path + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    // A line of output has to fit in 1023 characters, as fgets would hand over a longer one in
    // pieces.
    char line[1024];
    while (p && std::fgets(line, sizeof line, p)) {
        std::istringstream s(line);
        Expected::Shape shape;
        s >> shape.what;
        // The line of counts has two numbers and no kind, so it must be caught before a kind is
        // read.
        if (shape.what == 'C') {
            s >> e.drawn >> e.skipped;
            continue;
        }
        s >> shape.kind;
        // Reads numbers to the end of the line. How many there are depends on the letter: two for
        // a point, eight for the corners of a box, three for an insertion point with its height.
        for (double v; s >> v;) shape.values.push_back(v);
        e.shapes.push_back(shape);
    }
    if (p) {
        EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    return e;
}

// Answers questions about the painted image in the drawing's coordinates, using the mapping that
// the reader recorded. It holds a reference, so the picture must outlive it.
class Ink {
public:
    Ink(const Picture& p, int size) : p_(p), size_(size) {}
    QPointF at(double x, double y) const {
        const win::POINT l = drawpane::wholeLogical(p_.reading.mapped, x, y);
        // Logical units are scaled to the image: half of kLogicalSize falls on pixel 500 of 1000.
        // The fraction is kept, and near() rounds it.
        return QPointF(l.x * size_ / double(drawpane::kLogicalSize), l.y * size_ / double(drawpane::kLogicalSize));
    }
    double pixels(double drawingUnits) const {
        // The width of the drawing's extents fills the image, so a hundredth of that width is 10
        // pixels at size 1000.
        return drawingUnits / (p_.reading.mapped.extMaxX - p_.reading.mapped.extMinX) * size_;
    }
    bool inked(int x, int y) const {
        // A place outside the image counts as blank, which lets the searches below run over its
        // edges.
        return x >= 0 && y >= 0 && x < size_ && y < size_ && p_.image.pixel(x, y) != qRgb(255, 255, 255);
    }
    bool near(QPointF c, int radius) const {
        // Searches a square around the point; radius 2 looks at 5 * 5 = 25 pixels, enough to take
        // up differences in rounding and line placing.
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (inked(int(std::lround(c.x())) + dx, int(std::lround(c.y())) + dy)) return true;
        return false;
    }
    bool within(const QPolygonF& area) const {
        // The bounding rectangle limits the search, and the polygon test then settles each inked
        // pixel, since a turned word's box fills just part of its rectangle.
        const QRect box = area.boundingRect().toAlignedRect();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (inked(x, y) && area.containsPoint(QPointF(x, y), Qt::OddEvenFill)) return true;
        return false;
    }

private:
    const Picture& p_;
    int size_;
};

// The box grown by `margin` pixels on every side.
QPolygonF grown(const QPolygonF& box, double margin) {
    // Moves each corner away from the centre of the corners. The factor 1.42 is about the square
    // root of 2: on a square the corner goes out diagonally, so its sides move by the margin. On a
    // long flat box the corners move mainly lengthways.
    QPointF c;
    for (const QPointF& p : box) c += p / static_cast<double>(box.size());
    QPolygonF out;
    for (const QPointF& p : box) {
        const QPointF d = p - c;
        const double n = std::hypot(d.x(), d.y());
        // A corner on the centre itself, as in a box shrunk to a point, has no direction to move
        // in and stays, which avoids dividing by zero.
        out << (n > 0 ? p + d / n * margin * 1.42 : p);
    }
    return out;
}

TEST(WholeAnnotation, EachVersionsAnnotationsHaveInkWhereTheOtherProgramPutsIt) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf or python3-matplotlib missing";
    constexpr int kSize = 1000;
    for (const char* version : {"R2000", "R2004", "R2007", "R2010", "R2013", "R2018"}) {
        kit::TempDir dir;
        const std::string path = dir / "annotations.dxf";
        const Expected expected = written(py, version, path);
        // Fatal when the script gave no counts, since there would be nothing to compare the
        // picture with.
        ASSERT_GE(expected.drawn, 0) << version;
        const Picture picture = paint(path, kSize);
        ASSERT_EQ(picture.result, drawpane::dxfRead) << version;
        EXPECT_EQ(picture.reading.drawn, expected.drawn) << version;
        EXPECT_EQ(picture.reading.skipped, expected.skipped) << version;  // the 3DSOLID without proxy graphics
        const Ink ink(picture, kSize);
        // Where ink may be: near the other program's points and words, in the frames' rows.
        QImage allowed(kSize, kSize, QImage::Format_RGB32);
        allowed.fill(Qt::white);
        QPainter mask(&allowed);
        // The pen is 9 pixels wide, so ink may stray about 4 pixels from a point, wider than the 2
        // pixels within which ink is looked for.
        mask.setPen(QPen(Qt::black, 9));
        mask.setBrush(Qt::black);
        std::map<std::string, std::pair<int, int>> hits;  // kind: inked, all
        for (const Expected::Shape& s : expected.shapes) {
            // References into the map, so the counts add up there. The key joins kind and letter,
            // as in "MULTILEADER B", because points and boxes of one kind are judged apart.
            auto& [inked, all] = hits[s.kind + " " + s.what];
            ++all;
            const auto& v = s.values;
            if (s.what == 'P') {
                const QPointF c = ink.at(v[0], v[1]);
                inked += ink.near(c, 2);
                mask.drawPoint(c);
            } else if (s.what == 'B') {
                const QPolygonF box{ink.at(v[0], v[1]), ink.at(v[2], v[3]), ink.at(v[4], v[5]), ink.at(v[6], v[7])};
                inked += ink.within(grown(box, 2));
                // The mask grows by 1.5 drawing units, turned into pixels, and not by the 2 pixels
                // of the search: letters drawn in another font may reach beyond the box.
                mask.drawPolygon(grown(box, ink.pixels(1.5)));
            } else if (s.what == 'T' && s.kind == "TOLERANCE") {
                // The left side of the first frame at the insertion point; frames and text
                // along the row.
                const double h = v[2];
                // Ink on the frame's edge is not enough: there must also be some between 2 and 3
                // heights to the right, so a row with nothing after its first frame fails.
                inked += ink.near(ink.at(v[0], v[1]), 2) &&
                         ink.within(QPolygonF(QRectF(ink.at(v[0] + 2 * h, v[1] + h), ink.at(v[0] + 3 * h, v[1] - h))));
                mask.drawRect(QRectF(ink.at(v[0] - h, v[1] + 2 * h), ink.at(v[0] + 40 * h, v[1] - 2 * h)));
            } else if (s.what == 'T') {  // a shape's marker: its size from the insertion point up and right
                const double size = v[2];
                // Checks both ends of the marker's diagonal, so a marker of the wrong size or
                // direction fails although it starts at the right point.
                inked += ink.near(ink.at(v[0], v[1]), 2) && ink.near(ink.at(v[0] + size, v[1] + size), 2);
                mask.drawRect(QRectF(ink.at(v[0], v[1] + size), ink.at(v[0] + size, v[1])));
            }
        }
        mask.end();
        for (const char* kind : {"MTEXT B", "LEADER P", "MULTILEADER P", "MULTILEADER B", "ARC_DIMENSION P",
                                 "TOLERANCE T", "SHAPE T", "ACAD_PROXY_ENTITY P", "3DSOLID P"}) {
            const auto [inked, all] = hits[kind];
            // Needed beside the share below: a kind missing from the script's output gives 0 of 0,
            // which would pass there.
            EXPECT_GT(all, 0) << version << " " << kind;
            // The share is compared without division: 18 of 20 passes with 1800 against 1800, 17
            // of 20 fails with 1700.
            EXPECT_GE(inked * 100, all * 90) << version << " " << kind << ": " << inked << " of " << all;
        }
        // Comparing as strings works because the versions share one form, an R and four digits.
        if (std::string(version) >= "R2007") {  // the other program writes tables from 2007 on
            const auto [inked, all] = hits["ACAD_TABLE P"];
            EXPECT_GE(inked * 100, all * 95) << version << " ACAD_TABLE: " << inked << " of " << all;
            EXPECT_GT(all, 0) << version;
        }
        long ours = 0, stray = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (ink.inked(x, y)) {
                    ++ours;
                    // Counts ink that lies where the mask is still white, which catches marks the
                    // checks for expected ink cannot see.
                    stray += allowed.pixel(x, y) == qRgb(255, 255, 255);
                }
        // Less than two per cent may be stray, at most 199 of 10000 inked pixels. An empty picture
        // fails as well, since 0 is not less than 0.
        EXPECT_LT(stray * 100, ours * 2) << version << ": " << stray << " of " << ours
                                         << " pixels where the other program has no ink";
    }
}

}  // namespace
