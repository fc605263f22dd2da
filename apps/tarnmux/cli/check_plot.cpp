/*
 * Draws the timing of a checked stream as an SVG page built up as text. TimingPlotSvg writes the
 * header, then the pack panel, then one panel per stream, moving down the page by fixed heights;
 * CSvg collects the elements. Each panel is described by a PANEL, which maps data values to page
 * positions and needs ranges that aren't empty, so Widen runs before anything is drawn. Axes comes
 * first in a panel because it defines the numbered clip path that Series and Marks refer to. Later
 * elements cover earlier ones, so the order of calls is also the stacking order.
 */
#include "apps/tarnmux/cli/check_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "apps/tarnmux/cli/json_output.h"
#include "muxing/parsers/system_stream_packets.h"

using tarn::tarnmux::CDecimatedSeries;
using tarn::tarnmux::PACK_PLOT;
using tarn::tarnmux::SERIES_BUCKET;
using tarn::tarnmux::STREAM_PLOT;

namespace {

constexpr double kWidth = 1040;
constexpr double kLeft = 90;    // room for the y axis' labels
constexpr double kRight = 250;  // room for the legend
constexpr double kTop = 64;     // the title and the verdict
constexpr double kPackPanel = 230;
constexpr double kStreamPanel = 170;
constexpr double kGap = 62;  // the x axis' labels and the next panel's title
constexpr double kClock = 90000.0;
constexpr double kRateUnit = 50;  // mux_rate counts 50 bytes per second
// Not one of kColours, so a late mark can't be mistaken for part of a stream's line.
constexpr const char* kLateColour = "#d62728";
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                    "#8c564b", "#e377c2", "#17becf", "#7f7f7f"};

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* pszFormat, ...) {
    char sz[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    return sz;
}

// Makes text fit for XML content and attribute values. The cast to unsigned char matters: where
// char is signed, the bytes of a UTF-8 sequence are negative and would otherwise be replaced like
// control characters. Tabs and line breaks also become question marks.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

// A step of 1, 2 or 5 times a power of ten that cuts the range into about n parts.
double NiceStep(double dRange, int n) {
    // The range must be greater than zero, since its logarithm is taken. A range of 10 in 8 parts
    // gives 1.25, a power of 1 and a step of 2; a range of 45 gives 5.625, which is above 5, so
    // the step is 10.
    const double dRough = dRange / n;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRough)));
    for (const double dFactor : {1.0, 2.0, 5.0}) {
        if (dFactor * dPower >= dRough) return dFactor * dPower;
    }
    return 10 * dPower;
}

std::string SecondsLabel(double d, double dStep) {
    // Uses just enough decimals to tell neighbouring labels apart: a step of 0.5 needs one, a step
    // of 0.05 needs two, and steps of 1 or more need none.
    const int nDecimals = dStep >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(dStep)));
    return Format("%.*f", nDecimals, d);
}

std::string BytesLabel(double d) {
    // Zero reaches none of the scales below. Taking it here also prints a negative zero, which
    // rounding up in Axes can produce, as a plain 0.
    if (d == 0) return "0";
    static const struct {
        double dScale;
        const char* pszUnit;
    } kUnits[] = {{1e9, " G"}, {1e6, " M"}, {1e3, " k"}, {1, ""}};
    for (const auto& unit : kUnits) {
        // The size decides the unit, so negative values from a widened range are scaled too. 1500
        // becomes 1.5 k and 2000000 becomes 2 M.
        if (std::fabs(d) >= unit.dScale) return Format("%g%s", d / unit.dScale, unit.pszUnit);
    }
    return Format("%g", d);
}

enum class Unit { Seconds, Bytes };

// A panel's place on the page and the ranges its axes show.
struct PANEL {
    // The left, top, width and height of the plot area on the page, without its labels and legend.
    double dX, dY, dW, dH;
    // The data values at the left, right, bottom and top edges. The ends of each pair must differ,
    // because X and Y divide by their difference.
    double dX0, dX1, dY0, dY1;

    double X(double x) const { return dX + (x - dX0) / (dX1 - dX0) * dW; }
    // SVG's y grows downwards, so the value is measured up from the bottom edge. With dY 84, dH
    // 230 and a range of 0 to 10, the value 0 lands at 314 and 10 at 84.
    double Y(double y) const { return dY + dH - (y - dY0) / (dY1 - dY0) * dH; }
};

// Ranges that are never empty.
void Widen(double* p0, double* p1) {
    // A range that already has a length is left alone. Equal ends at 500 become 495 and 505, and
    // equal ends at 0 become -1 and 1.
    if (*p1 > *p0) return;
    const double d = std::max(1.0, std::fabs(*p0) * 0.01);
    *p0 -= d;
    *p1 += d;
}

// Collects the document line by line. Callers give each panel a number of its own, since the clip
// path ids are made from it and must be unique in the page.
class CSvg {
public:
    // The text is added as it stands, so anything that may hold markup characters has to go
    // through Escaped before it gets here.
    void Line(const std::string& text) {
        m_Text += text;
        m_Text += '\n';
    }
    // Gives a reference that can be changed, so that the finished text can be moved out instead of
    // copied.
    std::string& Text() { return m_Text; }

    void Axes(const PANEL& panel, Unit xUnit, Unit yUnit, const std::string& xTitle,
              const std::string& yTitle, const std::string& title, int nPanel);
    // The series' buckets as one line: at each bucket its least y, then its greatest, so that
    // the line covers everything the points of a bucket span.
    void Series(const PANEL& panel, const CDecimatedSeries& series, double dXScale, double dYScale,
                const char* pszColour, const char* pszDash, int nPanel);
    // nEntry is the row, counted from 0 at the panel's top. A null pszDash draws a solid sample.
    void LegendEntry(const PANEL& panel, int nEntry, const char* pszColour, const char* pszDash,
                     const std::string& text);
    // A line of the legend under an entry's, without a sample of its own.
    void LegendText(const PANEL& panel, int nEntry, const std::string& text);
    // A red mark along the panel's top wherever the series has points.
    void Marks(const PANEL& panel, const CDecimatedSeries& series, double dXScale, int nPanel);

private:
    std::string m_Text;
};

void CSvg::Axes(const PANEL& p, Unit xUnit, Unit yUnit, const std::string& xTitle,
                const std::string& yTitle, const std::string& title, int nPanel) {
    // The clip area reaches 1 unit above and below the panel, so a line running along an edge
    // keeps its full stroke.
    Line(
        Format("<clipPath id=\"panel%d\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
               "height=\"%.1f\"/></clipPath>",
               nPanel, p.dX, p.dY - 1, p.dW, p.dH + 2));
    Line(
        Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fbfbfb\" "
               "stroke=\"#444\"/>",
               p.dX, p.dY, p.dW, p.dH));
    Line(Format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" font-weight=\"bold\">%s</text>", p.dX,
                p.dY - 8, Escaped(title).c_str()));
    const double dXStep = NiceStep(p.dX1 - p.dX0, 8);
    // Starts at the first multiple of the step inside the range: from 0.3 with a step of 0.2, that
    // is 0.4. Adding the step repeatedly gathers rounding errors, and the small tolerance keeps
    // them from dropping the last grid line.
    for (double x = std::ceil(p.dX0 / dXStep) * dXStep; x <= p.dX1 + dXStep * 1e-9; x += dXStep) {
        const double dAt = p.X(x);
        Line(Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>", dAt,
                    p.dY, dAt, p.dY + p.dH));
        const std::string label = xUnit == Unit::Seconds ? SecondsLabel(x, dXStep) : BytesLabel(x);
        Line(Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", dAt,
                    p.dY + p.dH + 16, label.c_str()));
    }
    const double dYStep = NiceStep(p.dY1 - p.dY0, 5);
    // Same scheme as the x axis, with fewer parts because the panels are much wider than they are
    // high.
    for (double y = std::ceil(p.dY0 / dYStep) * dYStep; y <= p.dY1 + dYStep * 1e-9; y += dYStep) {
        const double dAt = p.Y(y);
        Line(Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>", p.dX,
                    dAt, p.dX + p.dW, dAt));
        const std::string label = yUnit == Unit::Seconds ? SecondsLabel(y, dYStep) : BytesLabel(y);
        Line(Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>", p.dX - 6, dAt + 4,
                    label.c_str()));
    }
    Line(Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", p.dX + p.dW / 2,
                p.dY + p.dH + 34, Escaped(xTitle).c_str()));
    Line(
        Format("<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\">%s"
               "</text>",
               p.dX - 62, p.dY + p.dH / 2, Escaped(yTitle).c_str()));
}

void CSvg::Series(const PANEL& p, const CDecimatedSeries& series, double dXScale, double dYScale,
                  const char* pszColour, const char* pszDash, int nPanel) {
    if (series.Empty()) return;
    std::string points;
    const std::vector<SERIES_BUCKET>& buckets = series.Buckets();
    for (size_t i = 0; i < buckets.size(); ++i) {
        const SERIES_BUCKET& bucket = buckets[i];
        if (bucket.nPoints == 0) continue;
        // A bucket is drawn at its middle: with an origin of 0 and a width of 1000, bucket 2 lies
        // at 2500 before scaling. dXScale and dYScale turn the series' units into those of the
        // panel's axes. Empty buckets were skipped above, so the line runs straight across them.
        const double x = p.X((series.Origin() + (double(i) + 0.5) * series.Width()) * dXScale);
        points += Format("%.1f,%.1f ", x, p.Y(bucket.dMin * dYScale));
        if (bucket.dMax != bucket.dMin)
            points += Format("%.1f,%.1f ", x, p.Y(bucket.dMax * dYScale));
    }
    // A single point is drawn as a dot.
    if (series.Points() == 1) {
        // A polyline with one point would show nothing. The position relies on a lone point lying
        // at the series' origin, in its first bucket.
        Line(Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>",
                    p.X(series.Origin() * dXScale), p.Y(buckets[0].dMax * dYScale), pszColour));
        return;
    }
    // The points are joined on outside Format because its buffer keeps at most 511 characters,
    // which a list of points can easily exceed.
    Line(Format("<polyline clip-path=\"url(#panel%d)\" fill=\"none\" stroke=\"%s\" "
                "stroke-width=\"1.6\"%s points=\"",
                nPanel, pszColour,
                pszDash != nullptr ? Format(" stroke-dasharray=\"%s\"", pszDash).c_str() : "") +
         points + "\"/>");
}

void CSvg::LegendEntry(const PANEL& p, int nEntry, const char* pszColour, const char* pszDash,
                       const std::string& text) {
    // The legend stands in the margin that kRight reserves, beside the plot area, with rows 20
    // units apart.
    const double x = p.dX + p.dW + 14;
    const double y = p.dY + 14 + nEntry * 20;
    Line(
        Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
               "stroke-width=\"2.5\"%s/>",
               x, y - 4, x + 22, y - 4, pszColour,
               pszDash != nullptr ? Format(" stroke-dasharray=\"%s\"", pszDash).c_str() : ""));
    Line(Format("<text x=\"%.1f\" y=\"%.1f\">%s</text>", x + 28, y, Escaped(text).c_str()));
}

void CSvg::LegendText(const PANEL& p, int nEntry, const std::string& text) {
    // The offset of 42 lines the text up with an entry's text (14 + 28), and the 6 units taken off
    // y pull it closer to the row above.
    Line(Format("<text x=\"%.1f\" y=\"%.1f\" fill=\"#555\">%s</text>", p.dX + p.dW + 42,
                p.dY + 14 + nEntry * 20 - 6, Escaped(text).c_str()));
}

// Draws a triangle pointing down, 8 units wide, with its tip 10 units below the panel's top edge.
// There is one mark per bucket with points, not one per point, so the counts in the legends can be
// higher than the number of marks.
void CSvg::Marks(const PANEL& p, const CDecimatedSeries& series, double dXScale, int nPanel) {
    const std::vector<SERIES_BUCKET>& buckets = series.Buckets();
    for (size_t i = 0; !series.Empty() && i < buckets.size(); ++i) {
        if (buckets[i].nPoints == 0) continue;
        const double x = p.X((series.Origin() + (double(i) + 0.5) * series.Width()) * dXScale);
        Line(Format("<path clip-path=\"url(#panel%d)\" d=\"M%.1f %.1fl-4 -9h8z\" fill=\"%s\"/>",
                    nPanel, x, p.dY + 10, kLateColour));
    }
}

// Needs packs.first to be set and at least one bucket in the SCR series; TimingPlotSvg checks the
// first before calling. The x axis starts at byte 0 even if the first pack comes later, while the
// y axis starts at the least SCR.
void PackPanel(CSvg* pSvg, const PACK_PLOT& packs, double dY) {
    PANEL p{kLeft, dY, kWidth - kLeft - kRight, kPackPanel, 0, 0, 0, 0};
    const CDecimatedSeries& scr = packs.scr;
    p.dX1 = scr.MaxX();
    double dMin = scr.Buckets()[0].dMin;
    for (const SERIES_BUCKET& bucket : scr.Buckets()) {
        if (bucket.nPoints != 0) dMin = std::min(dMin, bucket.dMin);
    }
    p.dY0 = dMin / kClock;
    p.dY1 = scr.MaxY() / kClock;
    Widen(&p.dX0, &p.dX1);
    Widen(&p.dY0, &p.dY1);
    pSvg->Axes(p, Unit::Bytes, Unit::Seconds, "byte position (bytes)", "SCR (s)",
               "SCR by byte position", 0);
    const tarn::tarnmux::PACK_CLOCK& first = *packs.first;
    // A rate of 0 has no line to draw and would be a divisor below. With a rate of 3528, or 176400
    // bytes per second, the line has risen by 10 s after 1764000 bytes.
    if (first.dwMuxRate != 0) {
        const double dRate = double(first.dwMuxRate) * kRateUnit;
        const double dFirst = double(first.llScr) / kClock;
        const double xEnd = p.dX1;
        pSvg->Line(
            Format("<line clip-path=\"url(#panel0)\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" "
                   "y2=\"%.1f\" stroke=\"#555\" stroke-width=\"1.4\" "
                   "stroke-dasharray=\"6 4\"/>",
                   p.X(double(first.llOffset)), p.Y(dFirst), p.X(xEnd),
                   p.Y(dFirst + (xEnd - double(first.llOffset)) / dRate)));
    }
    // Drawn after the rate line so that the measured SCRs lie on top of it. Here x is in bytes and
    // stays as it is, and y goes from clock ticks to seconds.
    pSvg->Series(p, scr, 1, 1 / kClock, "#000", nullptr, 0);
    pSvg->Marks(p, packs.fast, 1, 0);
    pSvg->LegendEntry(p, 0, "#000", nullptr, "each pack's SCR");
    pSvg->LegendEntry(p, 1, "#555", "6 4", "mux_rate from the first pack:");
    pSvg->LegendText(p, 2,
                     Format("%lu (%.0f bytes/s)", static_cast<unsigned long>(first.dwMuxRate),
                            double(first.dwMuxRate) * kRateUnit));
    pSvg->LegendEntry(
        p, 3, kLateColour, nullptr,
        Format("faster than mux_rate: %llu", static_cast<unsigned long long>(packs.fast.Points())));
    pSvg->LegendText(p, 4, "packs (SCRs too close");
    pSvg->LegendText(p, 5, "for the bytes between)");
}

const char* StreamKindWord(BYTE bStreamId) {
    return tarn::tarnmux::IsVideoStreamId(bStreamId) ? "video" : "audio";
}

void StreamPanel(CSvg* pSvg, const STREAM_PLOT& stream, size_t nStream, double dY, double dT0,
                 double dT1) {
    // The pack panel has number 0, so the streams start at 1.
    const int nPanel = static_cast<int>(nStream) + 1;
    // With eight colours, the ninth stream takes the first one again.
    const char* pszColour = kColours[nStream % std::size(kColours)];
    PANEL p{kLeft, dY, kWidth - kLeft - kRight, kStreamPanel, dT0, dT1, 0, 0};
    // The extra 12 percent leaves about 18 of the panel's 170 units free above the highest value,
    // enough for the 10 units that Marks uses. If both series peak at 0, Widen supplies a range.
    p.dY1 = std::max(stream.occupancy.MaxY(), stream.bufferSize.MaxY()) * 1.12;
    Widen(&p.dY0, &p.dY1);
    pSvg->Axes(p, Unit::Seconds, Unit::Bytes, "time (s)", "bytes",
               Format("stream %s (%s): STD buffer", StreamIdHex(stream.bStreamId).c_str(),
                      StreamKindWord(stream.bStreamId)),
               nPanel);
    // The message doesn't end the panel: drawing goes on below, where empty series add nothing and
    // the legend still appears.
    if (stream.occupancy.Empty()) {
        pSvg->Line(
            Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"#555\">no "
                   "buffer to follow: no mux_rate, or no access unit</text>",
                   p.dX + p.dW / 2, p.dY + p.dH / 2));
    }
    // In these series x is in clock ticks and y in bytes, the reverse of the pack panel, so the
    // scales change places. The buffer size goes first to keep the occupancy line on top.
    pSvg->Series(p, stream.bufferSize, 1 / kClock, 1, "#333", "5 3", nPanel);
    pSvg->Series(p, stream.occupancy, 1 / kClock, 1, pszColour, nullptr, nPanel);
    pSvg->Marks(p, stream.late, 1 / kClock, nPanel);
    pSvg->LegendEntry(p, 0, pszColour, nullptr, "bytes held");
    pSvg->LegendEntry(p, 1, "#333", "5 3", "buffer size");
    pSvg->LegendEntry(
        p, 2, kLateColour, nullptr,
        Format("late access units: %llu", static_cast<unsigned long long>(stream.late.Points())));
}

}  // namespace

std::string TimingPlotSvg(const TIMING_PLOT_INPUT& input) {
    const size_t nStreams = input.streams.size();
    // Must match the steps by which dY moves below, or the last panel is cut off. Two streams give
    // 64 + 230 + 62 + 2 * 232 + 10 = 830.
    const double dHeight = kTop + kPackPanel + kGap + double(nStreams) * (kStreamPanel + kGap) + 10;
    CSvg svg;
    svg.Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.Line(
        Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">",
               kWidth, dHeight, kWidth, dHeight));
    svg.Line(Format("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#fff\"/>", kWidth, dHeight));
    svg.Line(
        Format("<text x=\"%.1f\" y=\"24\" font-size=\"16\" font-weight=\"bold\">tarnmux "
               "check: %s</text>",
               kLeft, Escaped(input.name).c_str()));
    svg.Line(Format("<text x=\"%.1f\" y=\"44\">result: %s</text>", kLeft,
                    Escaped(input.verdict).c_str()));
    double dY = kTop;
    // pPacks may be null, but the pointers in streams are used without a test and must not be.
    if (input.pPacks != nullptr && input.pPacks->first) {
        PackPanel(&svg, *input.pPacks, dY + 20);
    } else {
        svg.Line(
            Format("<text x=\"%.1f\" y=\"%.1f\">no pack: nothing to draw</text>", kLeft, dY + 40));
    }
    // Moves on even when no pack panel was drawn, because the page height always includes its
    // space.
    dY += kPackPanel + kGap;
    // One time axis for every stream, over all that any of them holds.
    double dT0 = 0;
    double dT1 = 0;
    bool bAny = false;
    for (const STREAM_PLOT* pStream : input.streams) {
        // The buffer size series is left out, so it can't stretch the axis; whatever part of it
        // lies outside is clipped.
        for (const CDecimatedSeries* pSeries : {&pStream->occupancy, &pStream->late}) {
            if (pSeries->Empty()) continue;
            const double d0 = pSeries->Origin() / kClock;
            const double d1 = pSeries->MaxX() / kClock;
            // The first series with data sets the range outright. Starting from 0 would leave a
            // long blank stretch in front of a stream whose times begin late.
            dT0 = bAny ? std::min(dT0, d0) : d0;
            dT1 = bAny ? std::max(dT1, d1) : d1;
            bAny = true;
        }
    }
    // Also covers the case where no stream has data: 0 and 0 become -1 and 1, and the empty panels
    // still get axes.
    Widen(&dT0, &dT1);
    for (size_t i = 0; i < nStreams; ++i) {
        StreamPanel(&svg, *input.streams[i], i, dY + 20, dT0, dT1);
        dY += kStreamPanel + kGap;
    }
    svg.Line("</svg>");
    // Text returns a reference, so without std::move the whole document would be copied. svg isn't
    // used after this.
    return std::move(svg.Text());
}
