#include "batch/plot/FssPicture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>

#include "batch/analysis/ExactSolutions.h"
#include "batch/fss/FssReport.h"
#include "core/NumberFormat.h"

namespace ising::batch::plot {

namespace {

using analysis::Estimate;

// What is not a size's: the crossings of each kind (black diamonds and wine
// triangles, told apart in print by their shapes, in every panel that shows them)
// and the power laws (dark colours and shapes of their own).
const SeriesStyle binderStyle{QColor(30, 30, 30), MarkerShape::Diamond};
const SeriesStyle xiStyle{QColor(136, 34, 85), MarkerShape::Triangle};
const std::array<SeriesStyle, 4> lawStyles = {SeriesStyle{QColor(0, 90, 140), MarkerShape::Circle},
                                              SeriesStyle{QColor(170, 60, 0), MarkerShape::Triangle},
                                              SeriesStyle{QColor(0, 120, 90), MarkerShape::Square},
                                              SeriesStyle{QColor(150, 80, 130), MarkerShape::Diamond}};

QPen curvePen(const QColor& colour, double width = 1.6) { return QPen(colour, width); }

QString text(const std::string& s) { return QString::fromStdString(s); }

fss::FitVerdict verdictOf(const analysis::LineFit& fit) {
    return fss::verdictOf(fit.degreesOfFreedom, analysis::chiSquaredPValue(fit.chiSquared, fit.degreesOfFreedom));
}

// A fitted line as drawn: solid when its chi^2 vouches for it, dashed when it is
// poor or untested (no degrees of freedom).
QPen fitPen(const QColor& colour, const analysis::LineFit& fit) {
    QPen pen = curvePen(colour, 1.2);
    if (verdictOf(fit) != fss::FitVerdict::Good) pen.setStyle(Qt::DashLine);
    return pen;
}

// What the legend adds to the label of a fit that is not good.
std::string verdictLabel(int dof, double pValue) {
    switch (fss::verdictOf(dof, pValue)) {
        case fss::FitVerdict::Good: return "";
        case fss::FitVerdict::Poor: return " (poor fit, p = " + formatGeneral(pValue, 2) + ")";
        case fss::FitVerdict::NoDegreesOfFreedom: return " (no dof: untested)";
    }
    return "";
}

std::string verdictLabel(const analysis::LineFit& fit) {
    return verdictLabel(fit.degreesOfFreedom, analysis::chiSquaredPValue(fit.chiSquared, fit.degreesOfFreedom));
}

// The result row of a quantity by a method, if the analysis made one.
const fss::ResultRow* resultRow(const fss::FssResult& result, const std::string& quantity, const std::string& method) {
    for (const fss::ResultRow& row : result.rows)
        if (row.quantity == quantity && row.method == method) return &row;
    return nullptr;
}

class FssDrawing {
public:
    explicit FssDrawing(const fss::FssResult& result)
        : result_(result), exact_(*analysis::exactResultsOf(result.lattice)) {}

    // The panels that have something to show, of those asked for (all when none).
    std::string draw(const cli::PictureShape& shape) {
        compact_ = shape.width || shape.height || shape.fontSize;
        std::vector<std::unique_ptr<PanelChart>> panels;
        const auto wanted = [&](const char* name) {
            return shape.panels.empty() || std::ranges::find(shape.panels, name) != shape.panels.end();
        };
        const bool crossings = !result_.binderCrossings.empty() || !result_.xiCrossings.empty();
        std::vector<std::string> drawn;
        const auto add = [&](const char* name, std::unique_ptr<PanelChart> panel) {
            panels.push_back(std::move(panel));
            drawn.push_back(name);
        };
        if (wanted("binder") && !result_.binderCurves.empty()) add("binder", binderPanel());
        if (wanted("xi") && !result_.xiPoints.empty()) add("xi", xiPanel());
        if (wanted("crossing_temperatures") && crossings) add("crossing_temperatures", crossingsPanel(true));
        if (wanted("crossing_values") && crossings) add("crossing_values", crossingsPanel(false));
        if (wanted("power_laws") && !result_.powerLaws.empty()) add("power_laws", powerLawPanel());
        if (wanted("collapse") && result_.tc && !result_.collapse.binder.empty()) {
            add("collapse", collapsePanel(false));
            if (!result_.collapse.chi.empty()) add("collapse", collapsePanel(true));
        }
        if (panels.empty()) throw std::runtime_error("the panels asked for have nothing to show");
        const bool compact = compact_;
        // The markers are drawn from markers_, which outlives the rendering.
        return renderPicture(std::move(panels), std::make_unique<Legend>(legend(drawn, compact)), shape,
                             "ising-batch fss");
    }

private:
    std::unique_ptr<PanelChart> binderPanel();
    std::unique_ptr<PanelChart> xiPanel();
    void drawNearTc(PanelChart& chart, const std::vector<fss::Curve>& curves, const fss::XiPoints& points, double level,
                    double curveWidth);
    std::unique_ptr<PanelChart> crossingsPanel(bool temperatures);
    std::unique_ptr<PanelChart> powerLawPanel();
    std::unique_ptr<PanelChart> collapsePanel(bool susceptibility);
    std::vector<LegendEntry> legend(const std::vector<std::string>& drawn, bool compact) const;

    // Takes over a marker list and returns a view of it. A deque leaves its elements in place when
    // it grows at the end, so views given out earlier stay valid; a kept list must not be changed
    // afterwards.
    std::span<const Marker> keep(std::vector<Marker> markers) { return markers_.emplace_back(std::move(markers)); }

    // The style follows the position of the size in result_.sizes, not its value: with sizes 16,
    // 32 and 64, size 32 has rank 1 wherever it is drawn. A size that is not listed gets the rank
    // after the last one.
    SeriesStyle sizeStyle(std::int32_t size) const {
        std::size_t rank = 0;
        while (rank < result_.sizes.size() && result_.sizes[rank].size != size) ++rank;
        return styleOfRank(rank);
    }

    // A curve's values where its size has runs (from its lowest temperature to its
    // highest), not a number beyond them: a curve is drawn over its data only.
    std::vector<double> overTheRuns(const fss::Curve& curve, const std::vector<double>& values) const {
        std::vector<double> shown = values;
        for (const fss::SizeResult& size : result_.sizes)
            if (size.size == curve.size)
                for (std::size_t k = 0; k < shown.size(); ++k)
                    if (curve.temperatures[k] < size.lowest || curve.temperatures[k] > size.highest)
                        shown[k] = std::nan("");
        return shown;
    }

    // The exact line across a panel at T_c, when it is within the panel.
    void criticalTemperatureLine(PanelChart& chart, bool vertical) {
        const double tc = exact_.criticalTemperature();
        const AxisScale& axis = vertical ? chart.x() : chart.y();
        if (tc <= axis.min || tc >= axis.max) return;
        if (vertical)
            chart.addVerticalLine(tc, criticalTemperaturePen());
        else
            chart.addHorizontalLine(tc, criticalTemperaturePen());
    }

    const fss::FssResult& result_;
    // The lattice's known values (published ones in three dimensions; NaN: none).
    const analysis::ExactResults& exact_;
    std::deque<std::vector<Marker>> markers_;
    bool compact_ = false;  // a picture of a physical size: axes name their symbols alone
};

void includeMarkers(Extent& extent, const std::vector<Marker>& markers) {
    for (const Marker& m : markers) {
        extent.include(m.y - m.error);
        extent.include(m.y + m.error);
    }
}

// A quantity of every size near T_c (U4, xi/L): its curves over their runs only
// (broken where they are not trusted) and each run's value with its error bar, the
// axes covering both and `level` (the exact value at T_c, if known), T_c across.
void FssDrawing::drawNearTc(PanelChart& chart, const std::vector<fss::Curve>& curves, const fss::XiPoints& points,
                            double level, double curveWidth) {
    Extent x, y;
    std::vector<std::vector<double>> values;
    for (const fss::Curve& curve : curves) {
        values.push_back(overTheRuns(curve, curve.values));
        for (std::size_t k = 0; k < curve.temperatures.size(); ++k)
            if (std::isfinite(values.back()[k])) {
                x.include(curve.temperatures[k]);
                y.include(values.back()[k]);
            }
    }
    std::vector<std::pair<std::int32_t, std::vector<Marker>>> runs;
    for (const auto& [size, runPoints] : points) {
        auto& [runSize, markers] = runs.emplace_back(size, std::vector<Marker>{});
        for (const fss::CurvePoint& p : runPoints) {
            markers.push_back({p.temperature, p.value, p.error});
            x.include(p.temperature);
        }
        includeMarkers(y, markers);
    }
    if (std::isfinite(level)) y.include(level);
    chart.fitX(x);
    chart.fitY(y);
    for (std::size_t k = 0; k < curves.size(); ++k)
        chart.addBrokenCurve(curves[k].temperatures, values[k], curvePen(sizeStyle(curves[k].size).colour, curveWidth));
    criticalTemperatureLine(chart, true);
    if (std::isfinite(level)) chart.addHorizontalLine(level, criticalValuePen());
    for (auto& [size, markers] : runs) chart.addMarkers(keep(std::move(markers)), sizeStyle(size));
}

std::unique_ptr<PanelChart> FssDrawing::binderPanel() {
    auto chart = std::make_unique<PanelChart>("Binder cumulant near T_c", "temperature T", "U₄", false);
    drawNearTc(*chart, result_.binderCurves, result_.binderPoints, exact_.criticalBinder, 1.6);
    return chart;
}

// The reweighted curves like U4's; the local fits of result rows' xi/L thinner.
std::unique_ptr<PanelChart> FssDrawing::xiPanel() {
    auto chart =
        std::make_unique<PanelChart>("ξ/L near T_c", "temperature T", compact_ ? "ξ/L" : "ξ / L (second moment)", false);
    drawNearTc(*chart, result_.xiCurves, result_.xiPoints, exact_.criticalXiOverL, result_.xiReweighted ? 1.6 : 1.2);
    return chart;
}

// "L⁻³": L to the power -exponent (1/nu + omega or omega), in superscript digits
// when the exponent is a whole number.
std::string inversePower(double exponent) {
    const std::string digits = plainRealFormat(exponent);
    // Anything but plain digits, such as a decimal point, takes the caret form: 1.75 gives
    // "L^−1.75". The table lookup below relies on this test, since it indexes by d - '0'.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return "L^−" + digits;
    static const char* const superscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::string power = "L⁻";
    // Each superscript takes several bytes in UTF-8, hence a table of strings instead of
    // characters. An exponent of 12 becomes "L⁻¹²".
    for (const char d : digits) power += superscripts[d - '0'];
    return power;
}

// The crossing temperatures of each kind, or the values there less their exact
// values (so that U4 and xi/L share an axis), against 1/L of the smaller size, with
// the fitted extrapolation, a + b (1/L)^(1/nu + omega) or a + b (1/L)^omega, as a
// curve from 1/L = 0, and its estimate a at 0.
std::unique_ptr<PanelChart> FssDrawing::crossingsPanel(bool temperatures) {
    // Where the lattice has no known U* or xi/L* (its torus's are not in print), the
    // values are drawn less their own extrapolation; published ones are said to be so.
    const bool known = std::isfinite(exact_.criticalBinder) && std::isfinite(exact_.criticalXiOverL);
    const std::string reference = !known ? "extrapolated" : exact_.published ? "published" : "exact";
    const auto less = [&](double value, const std::optional<fss::FittedLine>& line,
                          const std::vector<fss::PairCrossing>& crossings) {
        if (temperatures) return 0.0;
        if (std::isfinite(value)) return value;
        if (line) return line->intercept.value;
        return crossings.empty() ? 0.0 : crossings.back().value.value;
    };
    // In a picture of a physical size the axes name their symbols alone (the fits'
    // form belongs in the caption).
    auto chart = temperatures
                     ? std::make_unique<PanelChart>(
                           "Crossing temperatures → T_c",
                           compact_ ? QString("1/L")
                                    : text("1/L of the smaller size (fits: T_c + a " +
                                           inversePower(result_.oneOverNu + result_.omega) + ")"),
                           compact_ ? "T*" : "T* of L and the next size", false)
                     : std::make_unique<PanelChart>(
                           compact_ ? "Values at the crossings" : "U₄ and ξ/L at the crossings → U*, ξ/L*",
                           compact_ ? QString("1/L")
                                    : text("1/L of the smaller size (fits: U* + b " + inversePower(result_.omega) + ")"),
                           text(compact_ ? "value − " + reference : "value − its " + reference + " value"), false);
    struct Kind {
        const std::vector<fss::PairCrossing>& crossings;
        const std::optional<fss::FittedLine>& line;
        SeriesStyle style;
        double less;  // what the values are drawn less
    };
    const std::array<Kind, 2> kinds = {
        Kind{result_.binderCrossings,
             temperatures ? result_.binderExtrapolation.temperature : result_.binderExtrapolation.value, binderStyle,
             less(exact_.criticalBinder, result_.binderExtrapolation.value, result_.binderCrossings)},
        Kind{result_.xiCrossings, temperatures ? result_.xiExtrapolation.temperature : result_.xiExtrapolation.value,
             xiStyle, less(exact_.criticalXiOverL, result_.xiExtrapolation.value, result_.xiCrossings)}};
    // The fits' variable at 1/L = x.
    const auto shift = [&](double x) {
        return temperatures ? fss::temperatureShift(1.0 / x, result_.omega, result_.oneOverNu)
                            : fss::valueShift(1.0 / x, result_.omega);
    };
    Extent x{0.0, 0.0}, y;
    y.include(temperatures ? exact_.criticalTemperature() : 0.0);
    std::vector<std::vector<Marker>> markers;
    for (const Kind& kind : kinds) {
        markers.emplace_back();
        for (const fss::PairCrossing& c : kind.crossings) {
            const Estimate value = temperatures ? c.temperature : c.value;
            markers.back().push_back({1.0 / c.smaller, value.value - kind.less, value.error});
            x.include(1.0 / c.smaller);
        }
        if (kind.line) markers.back().insert(markers.back().begin(), {0.0, kind.line->intercept.value - kind.less,
                                                                     kind.line->intercept.error});
        includeMarkers(y, markers.back());
    }
    chart->fitX(x);
    chart->fitY(y);
    if (temperatures)
        criticalTemperatureLine(*chart, false);
    else
        chart->addHorizontalLine(0.0, criticalValuePen());
    std::vector<MarkerSeries> series;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (const auto& line = kinds[k].line) {
            QList<QPointF> curve;
            for (int step = 0; step <= 100; ++step) {
                const double at = x.high * step / 100;
                curve.append({at, line->fit.at(shift(at)) - kinds[k].less});
            }
            chart->addCurve(curve, fitPen(kinds[k].style.colour, line->fit));
        }
        series.push_back({keep(std::move(markers[k])), kinds[k].style});
    }
    // U4's and xi/L's crossings of a size pair share their 1/L: side by side.
    chart->addSpreadMarkers(std::move(series));
    return chart;
}

// The factor each power law is drawn times: 2 to the power of its rank in slope
// (the smallest slope 1), so that laws which start together at the smallest size
// and may share their exponent (chi_m2 at T_c and the chi peaks) lie an octave and
// more apart and never cross.
std::vector<double> lawFactors(const std::vector<fss::PowerLaw>& laws) {
    std::vector<std::size_t> order(laws.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // (A slope that is not a number, of a law that could not be fitted, counts as 0.)
    std::ranges::stable_sort(order, {}, [&](std::size_t k) {
        const double slope = laws[k].line.fit.slope;
        return std::isfinite(slope) ? slope : 0.0;
    });
    std::vector<double> factors(laws.size());
    for (std::size_t rank = 0; rank < order.size(); ++rank) factors[order[rank]] = std::ldexp(1.0, int(rank));
    return factors;
}

std::unique_ptr<PanelChart> FssDrawing::powerLawPanel() {
    const AxisKind octaves{true, 2.0, false};
    auto chart = std::make_unique<PanelChart>("Power laws at T_c", "lattice size L", "c · Q(L) / Q(L_min)", octaves,
                                              octaves);
    const std::vector<double> factors = lawFactors(result_.powerLaws);
    Extent x, y;
    std::vector<std::vector<Marker>> markers;
    for (std::size_t k = 0; k < result_.powerLaws.size(); ++k) {
        const fss::PowerLaw& law = result_.powerLaws[k];
        const double first = law.values.front().value / factors[k];
        markers.emplace_back();
        for (std::size_t i = 0; i < law.sizes.size(); ++i) {
            const Marker m{double(law.sizes[i]), law.values[i].value / first, law.values[i].error / std::fabs(first)};
            markers.back().push_back(m);
            x.include(m.x);
        }
        includeMarkers(y, markers.back());
    }
    chart->fitX(x);
    chart->fitY(y);
    for (std::size_t k = 0; k < result_.powerLaws.size(); ++k) {
        const fss::PowerLaw& law = result_.powerLaws[k];
        const double first = law.values.front().value / factors[k];
        QList<QPointF> line;
        QPen pen = fitPen(lawStyles[k % lawStyles.size()].colour, law.line.fit);
        if (law.chosen) {
            // The chosen analysis over the sizes it takes (a curve when it has a correction).
            const double low = std::log(double(law.chosen->sizes.front())), high = std::log(double(law.chosen->sizes.back()));
            for (int step = 0; step <= 40; ++step) {
                const double lnL = low + (high - low) * step / 40;
                line.append({std::exp(lnL), std::exp(law.chosen->at(lnL)) / first});
            }
            pen = curvePen(lawStyles[k % lawStyles.size()].colour, 1.2);
            if (law.chosen->verdict != fss::FitVerdict::Good) pen.setStyle(Qt::DashLine);
        } else {
            for (const std::int32_t size : {law.sizes.front(), law.sizes.back()})
                line.append({double(size), std::exp(law.line.fit.at(std::log(double(size)))) / first});
        }
        chart->addCurve(line, pen);
        chart->addMarkers(keep(std::move(markers[k])), lawStyles[k % lawStyles.size()]);
    }
    return chart;
}

// The temperature and ratios of the data collapse: the analysis's estimates, or
// the exact ratios where it has none.
struct CollapseScales {
    double tc, oneOverNu, gammaOverNu;
    bool exactOneOverNu, exactGammaOverNu;
};

CollapseScales collapseScales(const fss::FssResult& result) {
    const fss::ResultRow* nu = resultRow(result, "one_over_nu", "dbinder_dbeta_at_Tc");
    const fss::ResultRow* gamma = resultRow(result, "gamma_over_nu", "chi_m2_at_Tc");
    const analysis::ExactResults& exact = *analysis::exactResultsOf(result.lattice);
    return {*result.tc, nu ? nu->estimate.value : exact.oneOverNu, gamma ? gamma->estimate.value : exact.gammaOverNu,
            !nu, !gamma};
}

// The data collapse: U4, or chi_m2 L^-(gamma/nu), of every size against
// (T - T_c) L^(1/nu), with the analysis's estimates (the exact ratios where it has
// none): one curve for all sizes where finite-size scaling holds. Each size over
// its whole window, the runs' own values with their error bars and the curve over
// the runs only.
std::unique_ptr<PanelChart> FssDrawing::collapsePanel(bool susceptibility) {
    const CollapseScales scales = collapseScales(result_);
    auto chart = std::make_unique<PanelChart>(susceptibility ? "Collapse of χ_m²" : "Collapse of U₄",
                                              "(T − T_c) L^(1/ν)", susceptibility ? "χ_m² L^(−γ/ν)" : "U₄", false);
    const std::vector<fss::Curve>& curves = susceptibility ? result_.collapse.chi : result_.collapse.binder;
    const fss::XiPoints& points = susceptibility ? result_.collapse.chiPoints : result_.collapse.binderPoints;
    const auto scaledX = [&](double t, double L) { return (t - scales.tc) * std::pow(L, scales.oneOverNu); };
    const auto yScale = [&](double L) { return susceptibility ? std::pow(L, -scales.gammaOverNu) : 1.0; };
    std::vector<std::pair<std::vector<double>, std::vector<double>>> scaled;
    Extent x, y;
    for (const fss::Curve& curve : curves) {
        const double L = curve.size;
        const std::vector<double> values = overTheRuns(curve, curve.values);
        auto& [xs, ys] = scaled.emplace_back();
        for (std::size_t k = 0; k < curve.temperatures.size(); ++k) {
            xs.push_back(scaledX(curve.temperatures[k], L));
            ys.push_back(values[k] * yScale(L));
            if (std::isfinite(ys.back())) {
                x.include(xs.back());
                y.include(ys.back());
            }
        }
    }
    std::vector<std::pair<std::int32_t, std::vector<Marker>>> runs;
    for (const auto& [size, runPoints] : points) {
        auto& [runSize, markers] = runs.emplace_back(size, std::vector<Marker>{});
        for (const fss::CurvePoint& p : runPoints) {
            markers.push_back({scaledX(p.temperature, size), p.value * yScale(size), p.error * yScale(size)});
            x.include(markers.back().x);
        }
        includeMarkers(y, markers);
    }
    chart->fitX(x);
    chart->fitY(y);
    for (std::size_t k = 0; k < curves.size(); ++k)
        chart->addBrokenCurve(scaled[k].first, scaled[k].second, curvePen(sizeStyle(curves[k].size).colour));
    for (auto& [size, markers] : runs) chart->addMarkers(keep(std::move(markers)), sizeStyle(size));
    return chart;
}

// "collapse: T_c = 2.26903, 1/ν = 1.0001, γ/ν = 1.7517", the scales the collapse
// took (the analysis's, or as said), in the legend: a panel's title has no room.
std::string collapseLabel(const fss::FssResult& result, bool susceptibility) {
    const CollapseScales scales = collapseScales(result);
    const auto ratio = [](const char* name, double value, bool exact) {
        return std::string(name) + " = " + formatGeneral(value, 5) + (exact ? " (exact)" : "");
    };
    std::string label = "collapse: T_c = " + formatGeneral(scales.tc, 6) + (result.tcGiven ? " (given)" : "") + ", " +
                        ratio("1/ν", scales.oneOverNu, scales.exactOneOverNu);
    if (susceptibility) label += ", " + ratio("γ/ν", scales.gammaOverNu, scales.exactGammaOverNu);
    return label;
}

// "χ peak (c = 8): γ/ν = 1.7609(79)": the law's name, the factor it is drawn
// times, and its exponent.
std::string lawLabel(const fss::FssResult& result, const fss::PowerLaw& law, double factor) {
    const fss::ResultRow* row = resultRow(result, law.quantity, law.method);
    const std::string exponent =
        row ? fss::withError({row->estimate.value, row->totalError()}) + verdictLabel(row->dof, row->pValue)
            : fss::withError({law.sign * law.line.slope.value, law.line.slope.error}) + verdictLabel(law.line.fit);
    const std::string c = " (c = " + plainRealFormat(factor) + "): ";
    if (law.method == "chi_peak") return "χ peak" + c + "γ/ν = " + exponent;
    if (law.quantity == "gamma_over_nu") return "χ_m² = N²⟨m²⟩/T at T_c" + c + "γ/ν = " + exponent;
    if (law.quantity == "beta_over_nu") return "⟨|m|⟩ at T_c" + c + "β/ν = " + exponent;
    if (law.method == "dln_abs_m_dbeta_peak") return "d ln⟨|m|⟩/dβ peak" + c + "1/ν = " + exponent;
    if (law.method == "dln_m2_dbeta_peak") return "d ln⟨m²⟩/dβ peak" + c + "1/ν = " + exponent;
    return "dU₄/dβ at T_c" + c + "1/ν = " + exponent;
}

// "U₄ crossings → T_c = 2.2692(4), U* = 0.6110(22)", as far as the analysis went.
// Each estimate with its total error, and its fit's verdict when it comes from
// an extrapolation.
std::string crossingsLabel(const fss::FssResult& result, const std::string& name, const std::string& method,
                           const std::string& valueQuantity, const std::string& valueName,
                           const fss::Extrapolation& extrapolation) {
    std::string label = name + " crossings";
    const auto add = [&](const fss::ResultRow* row, const std::string& prefix, bool extrapolated) {
        if (!row) return;
        label += prefix + fss::withError({row->estimate.value, row->totalError()});
        if (extrapolated) label += verdictLabel(row->dof, row->pValue);
    };
    add(resultRow(result, "Tc", method), " → T_c = ", extrapolation.temperature.has_value());
    add(resultRow(result, valueQuantity, method), ", " + valueName + " = ", extrapolation.value.has_value());
    return label;
}

// The entries of the panels drawn; in a picture of a physical size (for a paper,
// whose caption and table give the estimates) the crossings by their name alone.
std::vector<LegendEntry> FssDrawing::legend(const std::vector<std::string>& drawn, bool compact) const {
    const auto has = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (std::ranges::find(drawn, name) != drawn.end()) return true;
        return false;
    };
    std::vector<LegendEntry> entries;
    // The sizes where a panel draws their runs.
    if (has({"binder", "xi", "collapse"}))
        for (const fss::SizeResult& size : result_.sizes)
            entries.push_back({text("L = " + std::to_string(size.size)), sizeStyle(size.size), {}});
    // The crossings' markers are drawn against 1/L; the panels of U4 and xi/L near
    // T_c give the estimates without a marker (none in a picture for a paper).
    const bool markers = has({"crossing_temperatures", "crossing_values"});
    const auto crossingsEntry = [&](bool shown, const std::string& name, const std::string& full,
                                    const SeriesStyle& style) {
        if (!shown || (compact && !markers)) return;
        entries.push_back({text(compact ? name + " crossings" : full), markers ? std::optional(style) : std::nullopt,
                           QPen(Qt::NoPen)});
    };
    crossingsEntry(has({"binder", "xi", "crossing_temperatures", "crossing_values"}) && !result_.binderCrossings.empty(),
                   "U₄",
                   crossingsLabel(result_, "U₄", "binder_crossing", "binder_at_Tc", "U*", result_.binderExtrapolation),
                   binderStyle);
    crossingsEntry(has({"xi", "crossing_temperatures", "crossing_values"}) && !result_.xiCrossings.empty(), "ξ/L",
                   crossingsLabel(result_, "ξ/L", "xi_crossing", "xi_over_L_at_Tc", "ξ/L*", result_.xiExtrapolation),
                   xiStyle);
    if (has({"power_laws"})) {
        const std::vector<double> factors = lawFactors(result_.powerLaws);
        for (std::size_t k = 0; k < result_.powerLaws.size(); ++k)
            entries.push_back(
                {text(lawLabel(result_, result_.powerLaws[k], factors[k])), lawStyles[k % lawStyles.size()], {}});
    }
    if (has({"collapse"}))
        entries.push_back({text(collapseLabel(result_, !result_.collapse.chi.empty())), {}, QPen(Qt::NoPen)});
    // Published values (three dimensions) are said to be so; unknown ones are left out.
    const std::string known = exact_.published ? "published " : "exact ";
    const auto value = [&](double v) { return exact_.published ? formatGeneral(v, 5) : plainRealFormat(v); };
    const bool binder = std::isfinite(exact_.criticalBinder), xi = std::isfinite(exact_.criticalXiOverL);
    if (has({"binder", "xi", "crossing_temperatures"}))
        entries.push_back({text(known + "T_c = " + formatGeneral(exact_.criticalTemperature(), 7)), {},
                           criticalTemperaturePen()});
    if (binder && has({"binder"}) && !has({"xi", "crossing_values"}))
        entries.push_back({text(known + "U* = " + value(exact_.criticalBinder)), {}, criticalValuePen()});
    else if (binder && xi && has({"binder", "xi", "crossing_values"}))
        entries.push_back({text(known + "U* = " + value(exact_.criticalBinder) + ", ξ/L* = " + value(exact_.criticalXiOverL)),
                           {}, criticalValuePen()});
    return entries;
}

}  // namespace

std::string drawFssPicture(const fss::FssResult& result, PictureFormat format) {
    cli::PictureShape shape;
    shape.kind = format;
    return FssDrawing(result).draw(shape);
}

std::string drawFssPicture(const fss::FssResult& result, const cli::PictureShape& shape) {
    return FssDrawing(result).draw(shape);
}

}  // namespace ising::batch::plot
