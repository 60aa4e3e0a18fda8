#include "core/pulse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace core {

namespace {

struct KnownBridge {
    std::uint16_t vendor;
    PulseBridge bridge;
};

// FTDI's delay as published for its FT232R and FT2232 with the latency timer
// at 1 ms; for the others nothing is published, so none is taken off, but the
// chip is still named.
constexpr std::array kBridges{
    KnownBridge{0x0403, {"FTDI", 200 * kNsPerUs}},
    KnownBridge{0x067b, {"PL2303", 0}},
    KnownBridge{0x10c4, {"CP210x", 0}},
    KnownBridge{0x1a86, {"CH340", 0}},
};

// Where `t` lies in the second around `reference`: from -0.5 s to under 0.5 s.
std::int64_t phaseNs(std::int64_t t, std::int64_t reference)
{
    std::int64_t d = (t - reference) % kNsPerSecond;
    if (d >= kNsPerSecond / 2)
        d -= kNsPerSecond;
    else if (d < -kNsPerSecond / 2)
        d += kNsPerSecond;
    return d;
}

} // namespace

std::int64_t fractionMs(std::int64_t timeOfDayMs)
{
    return (timeOfDayMs % 1000 + 1000) % 1000;
}

PulseBridge pulseBridgeFor(std::optional<std::uint16_t> usbVendor)
{
    if (usbVendor) {
        for (const KnownBridge& known : kBridges) {
            if (known.vendor == *usbVendor)
                return known.bridge;
        }
    }
    return {};
}

struct PulseNumbering::Analysis {
    PulseStatus status;
    // The on-time edges that keep to one phase, each with its second's number
    // counted from the reference edge; those sharing a number are doubled.
    struct OnTime {
        const PulseEdge* edge;
        std::int64_t t; // its stamp less the bridge's delay
        std::int64_t n;
        bool doubled = false;
        bool offLine = false; // far off the line through the others: seen late
    };
    std::vector<OnTime> chain;
    // The line through them, relative to the reference: t(n) = reference + offset + slope * n.
    std::int64_t referenceNs = 0;
    double offsetNs = 0;
    double slopeNs = static_cast<double>(kNsPerSecond);
    // The recent bursts' start after their predicted edge, without a delay.
    std::optional<std::int64_t> usualBurstAfterEdgeNs;

    struct Match {
        std::int64_t n = 0;
        std::int64_t burstAfterEdgeNs = 0;
        bool agrees = false;
    };

    double predicted(std::int64_t n) const
    {
        return static_cast<double>(referenceNs) + offsetNs + slopeNs * static_cast<double>(n);
    }

    // Which second's edge a burst belongs to, and whether it agrees.
    Match match(const Burst& burst, std::optional<std::int64_t> receiverDelayNs) const
    {
        Match m;
        // A fast receiver's burst names a tenth of its second: counted from that second's start.
        const double start = static_cast<double>(burst.startNs - msToNs(fractionMs(burst.timeOfDayMs)));
        if (receiverDelayNs) {
            const double expected = start - static_cast<double>(*receiverDelayNs);
            m.n = std::llround((expected - predicted(0)) / slopeNs);
            m.burstAfterEdgeNs = std::llround(start - predicted(m.n));
            m.agrees = std::abs(m.burstAfterEdgeNs - *receiverDelayNs) <= kAgreeNs;
            return m;
        }
        // The last edge before the burst began (a little after it counts: stamps are noisy).
        m.n = static_cast<std::int64_t>(std::floor((start + static_cast<double>(kEarlyNs) - predicted(0)) / slopeNs));
        m.burstAfterEdgeNs = std::llround(start - predicted(m.n));
        m.agrees = !usualBurstAfterEdgeNs || std::abs(m.burstAfterEdgeNs - *usualBurstAfterEdgeNs) <= kAgreeNs;
        return m;
    }
};

void PulseNumbering::reset()
{
    edges_.clear();
    bursts_.clear();
    wasSteady_ = false;
}

void PulseNumbering::edge(const PulseEdge& edge)
{
    edges_.push_back(edge);
    while (edges_.size() > kEdges)
        edges_.pop_front();
    if (!wasSteady_) {
        // Steady in itself, whether or not the bursts agree.
        const PulseStatus::State state = analyse(edge.monotonicNs, std::nullopt).status.state;
        wasSteady_ = state == PulseStatus::State::Steady || state == PulseStatus::State::Disagrees;
    }
}

void PulseNumbering::burst(const Burst& burst)
{
    if (!burst.afterGap)
        return;
    bursts_.push_back(burst);
    while (bursts_.size() > kBursts)
        bursts_.pop_front();
}

PulseNumbering::Analysis PulseNumbering::analyse(std::int64_t nowNs, std::optional<std::int64_t> receiverDelayNs) const
{
    using State = PulseStatus::State;
    Analysis a;
    if (edges_.empty())
        return a;
    a.status.state = State::Settling;
    const std::int64_t since = nowNs - kMemoryNs;
    if (edges_.back().monotonicNs < since) {
        a.status.state = State::Missing;
        return a;
    }

    // The polarity from the pulse's width: the shorter state is the pulse, and
    // the edge that begins it is on time. A square wave whose states both last
    // a second has every edge on time.
    // What a reader stamped more than a second ahead of now is no edge seen yet.
    const auto inView = [&](const PulseEdge& e) {
        return e.monotonicNs >= since && e.monotonicNs <= nowNs + kNsPerSecond;
    };
    std::vector<std::int64_t> assertedFor;
    std::vector<std::int64_t> clearedFor;
    for (std::size_t i = 1; i < edges_.size(); ++i) {
        const PulseEdge& from = edges_[i - 1];
        const PulseEdge& to = edges_[i];
        if (!inView(from) || !inView(to) || from.transitions != 1 || to.transitions != 1
            || from.asserted == to.asserted)
            continue;
        (from.asserted ? assertedFor : clearedFor).push_back(to.monotonicNs - from.monotonicNs);
    }
    enum class OnTime { Unknown, Asserting, Clearing, Both };
    OnTime onTime = OnTime::Unknown;
    const auto aboutASecond = [](std::int64_t ns) { return std::abs(ns - kNsPerSecond) <= kSecondToleranceNs; };
    if (!assertedFor.empty() && !clearedFor.empty()) {
        const std::int64_t asserted = medianSample(assertedFor);
        const std::int64_t cleared = medianSample(clearedFor);
        if (aboutASecond(asserted) && aboutASecond(cleared)) {
            onTime = OnTime::Both;
        } else {
            // Alike (a 1 Hz square wave): the asserting edge, as receivers drive their pulse.
            onTime = asserted <= cleared ? OnTime::Asserting : OnTime::Clearing;
            a.status.widthNs = std::min(asserted, cleared);
        }
    } else if (!assertedFor.empty() || !clearedFor.empty()) {
        const bool asserted = !assertedFor.empty();
        const std::int64_t lasts = medianSample(asserted ? assertedFor : clearedFor);
        const bool isPulse = lasts < kNsPerSecond / 2;
        onTime = asserted == isPulse ? OnTime::Asserting : OnTime::Clearing;
        if (isPulse)
            a.status.widthNs = lasts;
    }
    if (onTime == OnTime::Unknown) {
        if (nowNs - edges_.back().monotonicNs > kMissingNs)
            a.status.state = State::Missing;
        return a;
    }

    std::vector<Analysis::OnTime> candidates;
    for (const PulseEdge& e : edges_) {
        if (!inView(e) || e.transitions != 1 || e.uncertaintyNs > kFineNs)
            continue;
        if ((onTime == OnTime::Asserting && !e.asserted) || (onTime == OnTime::Clearing && e.asserted))
            continue;
        candidates.push_back({&e, e.monotonicNs - bridgeDelayNs_, 0});
    }
    // In the order they happened, whatever order the reader handed them over in.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Analysis::OnTime& x, const Analysis::OnTime& y) { return x.t < y.t; });
    if (candidates.empty() || nowNs - bridgeDelayNs_ - candidates.back().t > kMissingNs) {
        if (nowNs - edges_.back().monotonicNs > kMissingNs || !candidates.empty())
            a.status.state = State::Missing;
        return a;
    }

    // The phase most of the recent on-time edges keep; a glitch among the
    // last few does not take over.
    const auto clusterOf = [&](std::int64_t reference) {
        return std::count_if(candidates.begin(), candidates.end(), [&](const Analysis::OnTime& c) {
            return std::abs(phaseNs(c.t, reference)) <= kSecondToleranceNs;
        });
    };
    std::size_t best = candidates.size() - 1;
    for (std::size_t back = 2; back <= 3 && back <= candidates.size(); ++back) {
        if (clusterOf(candidates[candidates.size() - back].t) > clusterOf(candidates[best].t))
            best = candidates.size() - back;
    }
    a.referenceNs = candidates[best].t;
    for (Analysis::OnTime c : candidates) {
        if (std::abs(phaseNs(c.t, a.referenceNs)) > kSecondToleranceNs)
            continue;
        c.n = std::llround(static_cast<double>(c.t - a.referenceNs) / static_cast<double>(kNsPerSecond));
        if (!a.chain.empty() && a.chain.back().n == c.n) {
            a.chain.back().doubled = true;
            c.doubled = true;
        }
        a.chain.push_back(c);
    }
    const std::int64_t newest = a.chain.back().n;

    // The straight line through the last seconds' edges (the PC's clock runs
    // a little fast or slow), and the scatter about it. An edge far off the
    // line the others keep was seen late (the reader woke late on a busy PC):
    // it is left out, and its second begins where the line puts it.
    std::vector<Analysis::OnTime*> fit;
    for (Analysis::OnTime& c : a.chain) {
        if (!c.doubled && c.n > newest - kScatterSpan)
            fit.push_back(&c);
    }
    const auto fitLine = [&a, &fit] {
        double sn = 0, st = 0, snn = 0, snt = 0, k = 0;
        for (const auto* c : fit) {
            if (c->offLine)
                continue;
            const auto n = static_cast<double>(c->n);
            const auto t = static_cast<double>(c->t - a.referenceNs);
            sn += n;
            st += t;
            snn += n * n;
            snt += n * t;
            ++k;
        }
        const double denominator = k * snn - sn * sn;
        if (k >= 2 && denominator != 0) {
            a.slopeNs = (k * snt - sn * st) / denominator;
            a.offsetNs = (st - a.slopeNs * sn) / k;
        }
    };
    const auto residual = [&a](const Analysis::OnTime* c) {
        return std::abs(static_cast<double>(c->t) - a.predicted(c->n));
    };
    fitLine();
    if (fit.size() >= kOffLineFit) {
        // Which are off the line is judged against one that a few late edges
        // cannot tilt: the median of the slopes between all pairs (Theil and Sen).
        std::vector<double> slopes;
        for (std::size_t i = 0; i < fit.size(); ++i) {
            for (std::size_t j = i + 1; j < fit.size(); ++j) {
                if (fit[j]->n != fit[i]->n)
                    slopes.push_back(static_cast<double>(fit[j]->t - fit[i]->t)
                                     / static_cast<double>(fit[j]->n - fit[i]->n));
            }
        }
        std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
        a.slopeNs = slopes[slopes.size() / 2];
        std::vector<double> offsets;
        for (const auto* c : fit)
            offsets.push_back(static_cast<double>(c->t - a.referenceNs) - a.slopeNs * static_cast<double>(c->n));
        std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2),
                         offsets.end());
        a.offsetNs = offsets[offsets.size() / 2];
        std::vector<double> residuals;
        for (const auto* c : fit)
            residuals.push_back(residual(c));
        std::sort(residuals.begin(), residuals.end());
        // Five times the spread a normal scatter would give (1.4826 times the median residual).
        const double limit = std::max(static_cast<double>(kOffLineNs), 5 * 1.4826 * residuals[residuals.size() / 2]);
        std::size_t off = 0;
        for (auto* c : fit)
            off += (c->offLine = residual(c) > limit) ? 1 : 0;
        // Many off the line: that is the scatter, not a late look.
        if (off * 4 > fit.size()) {
            for (auto* c : fit)
                c->offLine = false;
        }
        fitLine();
    }
    double squares = 0;
    double counted = 0;
    for (const auto* c : fit) {
        if (!c->offLine) {
            squares += residual(c) * residual(c);
            ++counted;
        }
    }
    if (counted >= 3)
        a.status.scatterNs = std::llround(std::sqrt(squares / counted));

    std::vector<std::int64_t> seconds;
    for (const Analysis::OnTime& c : a.chain) {
        if (c.n > newest - kSteadySpan && (seconds.empty() || seconds.back() != c.n))
            seconds.push_back(c.n);
    }
    if (static_cast<int>(seconds.size()) < kSteadyEdges) {
        // Every other second (a 0.5 Hz pulse) or rarer is no second's edge.
        bool sparse = a.chain.size() >= 3;
        for (std::size_t i = 1; i < a.chain.size(); ++i)
            sparse = sparse && a.chain[i].n - a.chain[i - 1].n >= 2;
        a.status.state = sparse ? State::NotEverySecond : State::Settling;
        return a;
    }
    if (a.status.scatterNs > kMaxScatterNs) {
        a.status.state = State::Scattered;
        return a;
    }

    // The bursts number the edges; without a delay, the bursts' own habit decides.
    if (!receiverDelayNs) {
        std::vector<std::int64_t> afterEdge;
        for (const Burst& b : bursts_) {
            if (b.startNs >= since)
                afterEdge.push_back(a.match(b, std::nullopt).burstAfterEdgeNs);
        }
        if (!afterEdge.empty())
            a.usualBurstAfterEdgeNs = medianSample(afterEdge);
    }
    a.status.state = State::Steady;
    if (!bursts_.empty() && bursts_.back().startNs >= since) {
        const Analysis::Match m = a.match(bursts_.back(), receiverDelayNs);
        a.status.burstAfterEdgeNs = m.burstAfterEdgeNs;
        if (!m.agrees)
            a.status.state = State::Disagrees;
    }
    return a;
}

PulseStatus PulseNumbering::status(std::int64_t nowNs, std::optional<std::int64_t> receiverDelayNs) const
{
    PulseStatus status = analyse(nowNs, receiverDelayNs).status;
    // A few stray changes (a cable's DTR looped to DCD, the open) were never a pulse.
    if (status.state == PulseStatus::State::Missing && !wasSteady_)
        status = {};
    return status;
}

std::optional<PulseEdge> PulseNumbering::secondStart(const Burst& burst, std::int64_t nowNs,
                                                     std::optional<std::int64_t> receiverDelayNs) const
{
    if (!burst.afterGap)
        return std::nullopt;
    const Analysis a = analyse(nowNs, receiverDelayNs);
    if (a.status.state != PulseStatus::State::Steady)
        return std::nullopt;
    const Analysis::Match m = a.match(burst, receiverDelayNs);
    if (!m.agrees)
        return std::nullopt;
    for (const Analysis::OnTime& c : a.chain) {
        if (c.n == m.n && !c.doubled) {
            PulseEdge start = *c.edge;
            // A late look: the second began where the line puts it, both clocks moved alike.
            const std::int64_t shift = c.offLine ? c.t - std::llround(a.predicted(c.n)) : 0;
            start.monotonicNs -= bridgeDelayNs_ + shift;
            start.utcNs -= bridgeDelayNs_ + shift;
            return start;
        }
    }
    return std::nullopt;
}

} // namespace core
