// The plot's series keep a fixed number of buckets whatever the number of points, and what
// the points span: a second's stream and two hours' draw alike.
#include "systemstream/model/decimated_series.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarn::tarnmux {
namespace {

struct Span {
    double dFirst = 0;
    double dLast = 0;
    size_t nUsed = 0;
    ULONGLONG nPoints = 0;
    double dMin = 1e300;
    double dMax = -1e300;
};

Span SpanOf(const CDecimatedSeries& series) {
    Span span;
    bool bFirst = true;
    for (size_t i = 0; i < series.Buckets().size(); ++i) {
        const SERIES_BUCKET& b = series.Buckets()[i];
        if (b.nPoints == 0) continue;
        if (bFirst) span.dFirst = series.Origin() + double(i) * series.Width();
        bFirst = false;
        span.dLast = series.Origin() + double(i + 1) * series.Width();
        ++span.nUsed;
        span.nPoints += b.nPoints;
        span.dMin = std::min(span.dMin, b.dMin);
        span.dMax = std::max(span.dMax, b.dMax);
    }
    return span;
}

TEST(DecimatedSeries, KeepsItsBucketsAndWhatThePointsSpanAtAnyLength) {
    // A second and two hours of packets at 90 kHz ticks, a point every 40 ms and every 2 ms.
    for (const double dSeconds : {1.0, 7200.0}) {
        for (const double dEvery : {0.04, 0.002}) {
            SCOPED_TRACE(testing::Message() << dSeconds << " s every " << dEvery << " s");
            CDecimatedSeries series(1.0, 1000);
            const auto n = static_cast<ULONGLONG>(dSeconds / dEvery);
            for (ULONGLONG i = 0; i < n; ++i) {
                // A sawtooth between 0 and 999 bytes, and one peak in the middle.
                series.Add(double(i) * dEvery * 90000 + 450,
                           double(i % 1000) + (i == n / 2 ? 5000 : 0));
            }
            const Span span = SpanOf(series);
            EXPECT_EQ(1000u, series.Buckets().size());
            EXPECT_EQ(n, span.nPoints);
            EXPECT_EQ(n, series.Points());
            // At least half the buckets are used once the points outnumber them.
            EXPECT_GE(span.nUsed, std::min<ULONGLONG>(n, 500));
            EXPECT_DOUBLE_EQ(450, span.dFirst);
            EXPECT_GE(span.dLast, double(n - 1) * dEvery * 90000 + 450);
            EXPECT_DOUBLE_EQ(0, span.dMin);
            EXPECT_DOUBLE_EQ(5000 + double(n / 2 % 1000), span.dMax);
        }
    }
}

TEST(DecimatedSeries, APointLeftOfTheFirstGoesToTheFirstBucket) {
    CDecimatedSeries series(1.0, 8);
    series.Add(100, 1);
    series.Add(40, 7);
    EXPECT_EQ(2u, series.Buckets()[0].nPoints);
    EXPECT_DOUBLE_EQ(7, series.Buckets()[0].dMax);
    EXPECT_DOUBLE_EQ(100, series.MaxX());
}

}  // namespace
}  // namespace tarn::tarnmux
