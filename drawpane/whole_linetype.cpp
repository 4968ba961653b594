// Linetypes of the whole drawing: dashes, gaps and dots along chains.
#include <cmath>

#include "drawpane/whole_geom.h"

namespace drawpane {

// Lays a repeating pattern of dashes (positive), gaps (negative) and dots (zero) along a chain of
// points. The elements come from the 49 groups, and their absolute lengths summed make one period,
// which dashed scales and uses to reject patterns too fine or too numerous before it walks the
// chain.
double Linetype::length() const {
    double sum = 0;
    for (double e : elements) sum += std::fabs(e);
    return sum;
}

Linetype linetypeOf(const Groups& groups) {
    Linetype t;
    for (const Group& g : groups)
        if (g.code == 49 && t.elements.size() < 64) t.elements.push_back(groupReal(g));
    // Zeros alone would never advance along a chain; without elements dashed returns false.
    if (t.length() == 0) t.elements.clear();
    return t;
}

bool dashed(const Chain& chain, const Linetype& type, double scale, double finest, long limit,
            std::vector<Chain>& dashes, std::vector<Pt>& dots) {
    dashes.clear();
    dots.clear();
    scale = std::fabs(scale);
    const double period = type.length() * scale;
    // Negated so that a NaN period is refused too.
    if (type.elements.empty() || chain.size() < 2 || !(period >= 2 * finest) || !std::isfinite(period)) return false;
    double total = 0;
    for (std::size_t i = 1; i < chain.size(); ++i) total += std::hypot(chain[i].x - chain[i - 1].x, chain[i].y - chain[i - 1].y);
    // Estimates the elements needed: length 100, period 10 and 4 elements make 40.
    if (total / period * static_cast<double>(type.elements.size()) > static_cast<double>(limit)) return false;
    // Walks the chain and the pattern together: `left` of the current element remains.
    std::size_t e = 0;
    double left = std::fabs(type.elements[0]) * scale;
    bool open = false;  // a dash is being drawn
    if (type.elements[0] > 0) {
        dashes.push_back(Chain{chain[0]});
        open = true;
    } else if (type.elements[0] == 0) {
        dots.push_back(chain[0]);
    }
    const auto nextElement = [&](Pt at) {
        e = (e + 1) % type.elements.size();
        const double el = type.elements[e];
        left = std::fabs(el) * scale;
        if (el > 0) {
            dashes.push_back(Chain{at});
            open = true;
        } else {
            open = false;
            if (el == 0) dots.push_back(at);
        }
    };
    for (std::size_t i = 1; i < chain.size(); ++i) {
        Pt a = chain[i - 1];
        const Pt b = chain[i];
        double seg = std::hypot(b.x - a.x, b.y - a.y);
        while (seg > 0) {
            // The rest of the element carries over to the next segment, so an open dash takes the
            // vertex and bends round the corner.
            if (left >= seg) {
                left -= seg;
                if (open) dashes.back().push_back(b);
                break;
            }
            const Pt at{a.x + (b.x - a.x) * left / seg, a.y + (b.y - a.y) * left / seg};
            if (open) dashes.back().push_back(at);
            seg -= left;
            a = at;
            left = 0;
            nextElement(at);
            // Dots take no length, so they are passed at once: with 5, -2, 0, -2 over length 10, a
            // dash covers 0 to 5, a dot falls at 7 and a dash starts at 9. The guard ends the loop
            // after one round.
            for (std::size_t guard = 0; left == 0 && guard < type.elements.size(); ++guard) nextElement(at);
        }
    }
    return true;
}

}  // namespace drawpane
