// Multiline text: the inline codes of an MTEXT value, its paragraphs wrapped at the reference
// width, placed by the attachment point and turned by the rotation; and the group readers and
// tables the other figures share.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "drawpane/whole_figure.h"

namespace drawpane::figure {

namespace {

constexpr double kPi = 3.14159265358979323846;
// AutoCAD's line spacing: five thirds of the text height, times the spacing factor.
constexpr double kLineSpacing = 5.0 / 3.0;

// The look of a piece of text; {} groups keep a copy to return to.
struct Look {
    double height = 1;
    int color = kEntityColor;
    bool under = false, over = false;
    bool operator==(const Look&) const = default;
};

struct Piece {
    std::string text;
    Look look;
};
// A word: pieces with no break between them; space: a break may follow it, in its look.
struct Word {
    std::vector<Piece> pieces;
    bool spaceAfter = false;
    Look spaceLook;
};
// A paragraph: its words, and the alignment of its own (\pxqc; and the like) or none.
struct Paragraph {
    std::vector<Word> words;
    int align = -1;
    bool columnBreak = false;  // \N before it
};

// Reads the parameter of a code up to its ';' (or the end of the value).
std::string_view parameter(std::string_view s, std::size_t& i) {
    const std::size_t end = s.find(';', i);
    const std::string_view p = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i = end == std::string_view::npos ? s.size() : end + 1;
    return p;
}

double number(std::string_view p, double otherwise) {
    const std::string text(p);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(v) ? v : otherwise;
}

// The value's paragraphs, its inline codes applied: \P (and ^J) ends a paragraph, \~ a space
// that does not break, \\ \{ \} the characters themselves, {} a group, \H height (absolute or
// with x relative), \C colour, \L \O underline and overline (\l \o off), \S a stacked
// fraction as text, \p...q? a paragraph's alignment (l, c, r; kept by the paragraphs after
// it); font, width, tracking, oblique, character alignment and the other paragraph codes
// dropped.
std::vector<Paragraph> paragraphs(std::string_view s, double height) {
    std::vector<Paragraph> out(1);
    const auto paragraph = [&] { out.push_back(Paragraph{{}, out.back().align, false}); };
    std::vector<Look> saved;
    Look look;
    look.height = height;
    const auto add = [&](std::string_view text) {
        std::vector<Word>& p = out.back().words;
        if (p.empty() || p.back().spaceAfter) p.emplace_back();
        std::vector<Piece>& pieces = p.back().pieces;
        if (pieces.empty() || !(pieces.back().look == look)) pieces.push_back(Piece{"", look});
        pieces.back().text += text;
    };
    const auto space = [&] {
        std::vector<Word>& p = out.back().words;
        if (p.empty() || p.back().spaceAfter) p.emplace_back();
        p.back().spaceAfter = true;
        p.back().spaceLook = look;
    };
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '{') {
            saved.push_back(look);
            ++i;
        } else if (c == '}') {
            if (!saved.empty()) {
                look = saved.back();
                saved.pop_back();
            }
            ++i;
        } else if (c == ' ' || c == '\t') {
            space();
            ++i;
        } else if (c == '\n') {
            paragraph();
            ++i;
        } else if (c == '^' && i + 1 < s.size()) {
            const char k = s[i + 1];
            if (k == 'J') paragraph();
            else if (k == 'I') space();
            else if (k != 'M') add(std::string_view(&s[i], k == ' ' ? 1 : 2));
            i += 2;
        } else if (c == '\\' && i + 1 < s.size()) {
            const char k = s[i + 1];
            i += 2;
            switch (k) {
                case 'P':
                case 'X': paragraph(); break;
                case 'N':
                    paragraph();
                    out.back().columnBreak = true;
                    break;
                case '~': add(" "); break;
                case '\\':
                case '{':
                case '}': add(std::string_view(&s[i - 1], 1)); break;
                case 'L': look.under = true; break;
                case 'l': look.under = false; break;
                case 'O': look.over = true; break;
                case 'o': look.over = false; break;
                case 'K':
                case 'k': break;
                case 'H': {
                    const std::string_view p = parameter(s, i);
                    const double v = number(p, 0);
                    if (v > 0) look.height = !p.empty() && (p.back() == 'x' || p.back() == 'X') ? look.height * v : v;
                    break;
                }
                case 'C': {
                    const double v = number(parameter(s, i), -1);
                    if (v >= 0 && v <= 256) look.color = static_cast<int>(v);
                    break;
                }
                case 'S': {
                    std::string_view p = parameter(s, i);
                    // After a digit a space, so that 1\S1/2; reads 1 1/2.
                    const std::vector<Word>& now = out.back().words;
                    if (!now.empty() && !now.back().spaceAfter && !now.back().pieces.empty()) {
                        const std::string& last = now.back().pieces.back().text;
                        if (!last.empty() && last.back() >= '0' && last.back() <= '9') space();
                    }
                    const std::size_t split = p.find_first_of("/#^");
                    if (split == std::string_view::npos) {
                        add(p);
                    } else {
                        add(p.substr(0, split));
                        if (split + 1 < p.size()) {
                            add("/");
                            add(p.substr(split + 1));
                        }
                    }
                    break;
                }
                case 'p': {
                    const std::string_view p = parameter(s, i);
                    const std::size_t q = p.find('q');
                    if (q != std::string_view::npos && q + 1 < p.size()) {
                        const char a = p[q + 1];
                        out.back().align = a == 'c'                           ? 1
                                           : a == 'r'                         ? 2
                                           : a == 'l' || a == 'j' || a == 'd' ? 0
                                                                              : out.back().align;
                    }
                    break;
                }
                case 'f':
                case 'F':
                case 'c':
                case 'A':
                case 'Q':
                case 'T':
                case 'W':
                    parameter(s, i);
                    break;
                default: add(std::string_view(&s[i - 2], 2)); break;  // not a code: as it stands
            }
        } else {
            add(std::string_view(&s[i], 1));
            ++i;
        }
    }
    return out;
}

double wordWidth(const Word& w) {
    double width = 0;
    for (const Piece& p : w.pieces) width += textWidth(p.text, p.look.height);
    return width;
}

}  // namespace

double textWidth(std::string_view text, double height) {
    // Advances of a plain sans-serif font (DejaVu Sans, wider than Arial: runs rather part
    // than overlap) in thousandths of the capital height; others as an average letter.
    constexpr short kLower[26] = {850, 880, 760, 880, 850, 490, 880, 880, 390, 390, 800, 390, 1350,
                                  880, 850, 880, 880, 570, 720, 540, 880, 820, 1140, 820, 820, 730};
    double units = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
        if (c >= 'a' && c <= 'z') units += kLower[c - 'a'];
        else if (c == 'I' || c == 'J') units += 410;
        else if (c == 'M' || c == 'W') units += 1250;
        else if (c >= 'A' && c <= 'Z') units += 980;
        else if (c >= '0' && c <= '9') units += 880;
        else if (c == ' ') units += 440;
        else if (std::string_view(".,;:!|'`").find(c) != std::string_view::npos) units += 440;
        else if (std::string_view("()[]{}/\\-").find(c) != std::string_view::npos) units += 540;
        else units += 900;
    }
    return units / 1000 * height;
}

Layout layOut(std::string_view value, double charHeight, double referenceWidth, double spacing, Align align) {
    struct Line {
        std::vector<Piece> pieces;
        double width = 0, height = 0;
        Align align;
        bool columnBreak = false;
    };
    std::vector<Line> lines;
    for (const Paragraph& paragraph : paragraphs(value, charHeight)) {
        const Align own = paragraph.align < 0 ? align : static_cast<Align>(paragraph.align);
        lines.push_back(Line{{}, 0, 0, own, paragraph.columnBreak});
        double pendingSpace = 0;  // the space before the next word
        Look spaceLook;
        for (const Word& w : paragraph.words) {
            const double width = wordWidth(w);
            Line* line = &lines.back();
            if (!line->pieces.empty() && referenceWidth > 0 &&
                line->width + pendingSpace + width > referenceWidth * 1.0001) {
                lines.push_back(Line{{}, 0, 0, own, false});
                line = &lines.back();
                pendingSpace = 0;
            }
            if (!line->pieces.empty() && pendingSpace > 0) {
                line->pieces.push_back(Piece{" ", spaceLook});
                line->width += pendingSpace;
            }
            for (const Piece& p : w.pieces) {
                line->pieces.push_back(p);
                line->height = std::max(line->height, p.look.height);
            }
            line->width += width;
            pendingSpace = 0;
            if (w.spaceAfter) {
                spaceLook = w.spaceLook;
                pendingSpace = textWidth(" ", spaceLook.height);
            }
        }
        if (lines.back().height == 0) lines.back().height = charHeight;  // an empty paragraph keeps its line
    }
    Layout out;
    for (const Line& l : lines) out.width = std::max(out.width, l.width);
    const double box = referenceWidth > 0 ? referenceWidth : out.width;
    double baseline = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        Line& l = lines[n];
        baseline -= n == 0 ? l.height : kLineSpacing * spacing * l.height;
        out.lines.push_back(Layout::Line{baseline, l.height, l.columnBreak});
        // Neighbouring pieces of one look make one run.
        std::vector<Piece> runs;
        for (Piece& p : l.pieces) {
            if (!runs.empty() && runs.back().look == p.look) runs.back().text += p.text;
            else runs.push_back(std::move(p));
        }
        const Align a = l.align;
        const double start = a == Align::left ? 0 : a == Align::centre ? (box - l.width) / 2
                                                                       : box - l.width;
        double x = start;
        for (const Piece& p : runs) {
            const double width = textWidth(p.text, p.look.height);
            // The spaces at a run's ends only move it and the next.
            const std::size_t lead = p.text.find_first_not_of(' '), last = p.text.find_last_not_of(' ');
            const bool blank = lead == std::string::npos;
            Run r;
            r.height = p.look.height;
            r.text = blank ? "" : p.text.substr(lead, last - lead + 1);
            r.color = p.look.color;
            if (runs.size() == 1) {  // the font's own width places it
                r.align = a;
                r.at = Point{a == Align::left ? 0 : a == Align::centre ? box / 2
                                                                       : box,
                             baseline};
            } else {
                r.at = Point{x + (blank ? 0 : textWidth(std::string_view(p.text).substr(0, lead), p.look.height)),
                             baseline};
            }
            if (!blank) {
                out.runs.push_back(r);
                out.runLine.push_back(n);
            }
            for (const double y : {p.look.under ? baseline - 0.25 * p.look.height : NAN,
                                   p.look.over ? baseline + 1.25 * p.look.height : NAN}) {
                if (std::isnan(y)) continue;
                out.strokes.push_back(Stroke{{{x, y}, {x + width, y}}, false, false, p.look.color});
                out.strokeLine.push_back(n);
            }
            x += width;
        }
    }
    out.height = -baseline;
    return out;
}

namespace {

// The columns of a 2018 MTEXT (its embedded object, from group 101: 71 the kind, 1 static
// with \N between the columns, 2 dynamic; 72 their number, 44 the width, 45 the gap, 41
// the height, 46 each column's): the lines moved into them. The width of the whole.
double columns(const Groups& all, double width, Layout& layout) {
    const auto embedded = std::find_if(all.begin(), all.end(), [](const Group& g) { return g.code == 101; });
    const Groups object(embedded, all.end());
    const int kind = integer(object, 71, 0), count = std::clamp(integer(object, 72, 0), 0, 100);
    const double columnWidth = real(object, 44, width), gap = real(object, 45, 0), height = real(object, 41, 0);
    std::vector<double> heights;
    for (const Group& g : object)
        if (g.code == 46) heights.push_back(real(Groups{g}, 46, 0));
    if ((kind != 1 && kind != 2) || count < 2 || !(columnWidth > 0)) return width > 0 ? width : layout.width;
    // Each line's column and how far it moves up.
    std::vector<int> column(layout.lines.size(), 0);
    std::vector<double> up(layout.lines.size(), 0);
    int c = 0;
    double top = 0;  // where the column's first line's top lies in the single column
    bool first = true;
    for (std::size_t n = 0; n < layout.lines.size(); ++n) {
        const Layout::Line& l = layout.lines[n];
        const double limit = c < static_cast<int>(heights.size()) && heights[static_cast<std::size_t>(c)] > 0
                                 ? heights[static_cast<std::size_t>(c)]
                                 : height;
        const bool full = kind == 2 && limit > 0 && !first && top - (l.baseline - 0.3 * l.height) > limit;
        if (c + 1 < count && (l.columnBreak || full)) {
            ++c;
            top = l.baseline + l.height;
        }
        first = false;
        column[n] = c;
        up[n] = -top;
    }
    const double pitch = columnWidth + gap;
    for (std::size_t i = 0; i < layout.runs.size(); ++i) {
        const std::size_t n = layout.runLine[i];
        layout.runs[i].at.x += column[n] * pitch;
        layout.runs[i].at.y += up[n];
    }
    for (std::size_t i = 0; i < layout.strokes.size(); ++i) {
        const std::size_t n = layout.strokeLine[i];
        for (Point& p : layout.strokes[i].points) p = Point{p.x + column[n] * pitch, p.y + up[n]};
    }
    double deepest = 0;
    for (std::size_t n = 0; n < layout.lines.size(); ++n)
        deepest = std::max(deepest, -(layout.lines[n].baseline + up[n]));
    layout.height = std::max(deepest, height);
    return count * columnWidth + (count - 1) * gap;
}

}  // namespace

const std::string* text(const Groups& groups, int code) {
    for (const Group& g : groups)
        if (g.code == code) return &g.value;
    return nullptr;
}

double real(const Groups& groups, int code, double otherwise) {
    const std::string* v = text(groups, code);
    return v ? number(*v, otherwise) : otherwise;
}

int integer(const Groups& groups, int code, int otherwise) {
    const double v = real(groups, code, otherwise);
    return std::fabs(v) < 2147483647.0 ? static_cast<int>(v) : otherwise;
}

const DimStyle& Tables::dimStyle(const std::string& name) const {
    static const DimStyle standard;
    const auto it = dimStyles.find(name);
    return it == dimStyles.end() ? standard : it->second;
}

void Tables::entry(std::string_view table, const Groups& groups) {
    const std::string* name = text(groups, 2);
    if (!name) return;
    if (table == "DIMSTYLE") {
        DimStyle s;
        s.scale = real(groups, 40, s.scale);
        s.arrow = real(groups, 41, s.arrow);
        s.textHeight = real(groups, 140, s.textHeight);
        s.gap = real(groups, 147, s.gap);
        s.textAbove = integer(groups, 77, s.textAbove);
        if (const std::string* arrow = text(groups, 341)) s.leaderArrow = *arrow;
        dimStyles[*name] = s;
    } else if (table == "BLOCK_RECORD") {
        if (const std::string* handle = text(groups, 5)) blockNames[*handle] = *name;
    }
}

// Places a layout whose top left corner is at the origin: the attachment point (1 to 9, rows
// top, middle, bottom of left, centre, right) at `at`, turned by `rotation`.
void place(Layout& layout, int attachment, double boxWidth, Point at, double rotation, Figure& out) {
    const int column = (attachment - 1) % 3, row = (attachment - 1) / 3;
    const double dx = -column * boxWidth / 2, dy = row * layout.height / 2;
    const double cs = std::cos(rotation), sn = std::sin(rotation);
    const auto map = [&](Point p) {
        const double x = p.x + dx, y = p.y + dy;
        return Point{at.x + x * cs - y * sn, at.y + x * sn + y * cs};
    };
    for (Run& r : layout.runs) {
        r.at = map(r.at);
        r.rotation = rotation;
        out.runs.push_back(std::move(r));
    }
    for (Stroke& s : layout.strokes) {
        for (Point& p : s.points) p = map(p);
        out.strokes.push_back(std::move(s));
    }
}

bool mtext(const Groups& all, const Tables&, Figure& out) {
    // The entity's own groups: an embedded object (from group 101 on, columns in 2018) holds
    // codes of the same numbers.
    const Groups groups(all.begin(),
                        std::find_if(all.begin(), all.end(), [](const Group& g) { return g.code == 101; }));
    std::string value;  // the 3 groups, then the 1
    for (const Group& g : groups)
        if (g.code == 3 || g.code == 1) value += g.value;
    const double height = real(groups, 40, 0);
    if (!(height > 0)) return false;
    if (value.empty()) return true;  // nothing to draw (a column that the text does not reach)
    const double width = std::max(real(groups, 41, 0), 0.0);
    const double spacing = std::clamp(real(groups, 44, 1), 0.25, 4.0);
    int attachment = integer(groups, 71, 1);
    if (attachment < 1 || attachment > 9) attachment = 1;
    const double rotation = text(groups, 11) ? std::atan2(real(groups, 21, 0), real(groups, 11, 1))
                                             : real(groups, 50, 0) * kPi / 180;
    const Align align = static_cast<Align>((attachment - 1) % 3);
    Layout layout = layOut(value, height, width, spacing, align);
    const double box = columns(all, width, layout);
    // A background (90: 1 a colour of its own in 63, 2 the ground's, which is not drawn; 16 a
    // frame) the fill box scale (45) times the height beyond the box, under the text.
    const int background = integer(groups, 90, 0);
    const int fill = integer(groups, 63, -1);
    if (background & 17) {
        const double m = height * (std::max(real(groups, 45, 1.5), 1.0) - 1);
        const std::vector<Point> corners = {
            {-m, m}, {box + m, m}, {box + m, -layout.height - m}, {-m, -layout.height - m}};
        std::vector<Stroke> under;
        if ((background & 3) == 1 && fill >= 0 && fill <= 256) under.push_back(Stroke{corners, true, true, fill});
        if (background & 16) under.push_back(Stroke{corners, true});
        layout.strokes.insert(layout.strokes.begin(), under.begin(), under.end());
    }
    place(layout, attachment, box, Point{real(groups, 10, 0), real(groups, 20, 0)}, rotation, out);
    return true;
}

}  // namespace drawpane::figure
