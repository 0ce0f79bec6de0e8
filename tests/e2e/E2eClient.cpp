// The end-to-end test's own JACK client and state tool for the standalone app.
//
//   larimo_e2e_client state-encode XML [KEEP]
//       Prints the app's state blob holding XML (magic, length, text, zero byte)
//       in JUCE's base-64 text form, as the settings file's "filterState" holds it;
//       with KEEP, only the blob's first KEEP bytes (a blob cut short). XML "-"
//       reads it from standard input (text longer than an argument may be).
//   larimo_e2e_client settings FILE [--complete] [--any-device] [ID=VALUE ...]
//       Reads the app's settings file: expects the JACK device set-up and the
//       input unmuted (not with --any-device), decodes "filterState" and checks
//       the parameter values; with --complete the blob must hold all eleven
//       parameters, those not named at their defaults.
//   larimo_e2e_client loop-control
//       Without the app: the same loop through a plain wire of our own, to
//       measure what JACK's graph adds (one period) and that the transport
//       is sample-exact.
//   larimo_e2e_client bypass
//       With the app running bypassed: plays seeded noise into its inputs and
//       records its outputs in the same cycles, in freewheel mode. The output
//       must be the input through the 4 kHz all-pass, delayed by the engine's
//       latency plus the one period that JACK's graph adds.
//   larimo_e2e_client speech FILE.f32 [--cpu-pid PID --cpu-seconds S]
//       With the app at its defaults: plays speech (raw 32-bit float, mono, at
//       the server's rate) in freewheel mode and checks that the output is
//       finite, processed and aligned at the same delay. Then, when asked,
//       plays the speech in a loop in real time and prints the app's CPU use.
//
// The server is the one JACK_DEFAULT_SERVER names; the client never starts one.
// Exit status 0 when every check passed.

#include "dsp/ChannelStrip.h"
#include "dsp/Lr8Crossover.h"

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Signal = std::vector<float>;
using Stereo = std::array<Signal, 2>;

constexpr const char* appClient = "Larimo ZX";

//==============================================================================
// Reporting: every check prints one line; the exit status counts failures.
int failures = 0;

bool expect (bool ok, const std::string& what)
{
    std::printf ("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush (stdout);
    if (! ok)
        ++failures;
    return ok;
}

std::string format (const char* fmt, double a, double b = 0.0, double c = 0.0)
{
    char text[256];
    std::snprintf (text, sizeof (text), fmt, a, b, c);
    return text;
}

double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

template <typename Predicate>
bool waitFor (Predicate ready, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (ready())
            return true;
        sleepMs (10);
    }
    return ready();
}

//==============================================================================
// The state blob and JUCE's base-64 text form of a memory block: the byte
// count, a dot, then six bits per character taken from the bytes' bits in
// ascending order (bit 0 of byte 0 first), with JUCE's own alphabet.
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr std::uint32_t blobMagic = 0x21324356;

std::string toJuceBase64 (const std::vector<std::uint8_t>& bytes)
{
    std::string text = std::to_string (bytes.size()) + ".";
    const std::size_t numBits = bytes.size() * 8;

    for (std::size_t first = 0; first < numBits; first += 6)
    {
        unsigned value = 0;
        for (std::size_t b = 0; b < 6 && first + b < numBits; ++b)
            if ((bytes[(first + b) / 8] >> ((first + b) % 8)) & 1u)
                value |= 1u << b;
        text += base64Alphabet[value];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> fromJuceBase64 (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0 || dot > 9 || text.find_first_not_of ("0123456789") != dot)
        return std::nullopt;

    std::vector<std::uint8_t> bytes (std::stoul (text.substr (0, dot)), 0);
    std::size_t bit = 0;

    for (std::size_t i = dot + 1; i < text.size(); ++i)
    {
        const char* found = std::strchr (base64Alphabet, text[i]);
        if (found == nullptr || text[i] == '\0')
            return std::nullopt;

        const auto value = static_cast<unsigned> (found - base64Alphabet);
        for (unsigned b = 0; b < 6; ++b, ++bit)
            if (bit / 8 < bytes.size() && ((value >> b) & 1u))
                bytes[bit / 8] = static_cast<std::uint8_t> (bytes[bit / 8] | (1u << (bit % 8)));
    }

    if (bit < bytes.size() * 8)
        return std::nullopt; // fewer characters than the byte count needs
    return bytes;
}

std::uint32_t readLittleEndian (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t> (bytes[at]) | static_cast<std::uint32_t> (bytes[at + 1]) << 8
           | static_cast<std::uint32_t> (bytes[at + 2]) << 16 | static_cast<std::uint32_t> (bytes[at + 3]) << 24;
}

std::vector<std::uint8_t> makeBlob (const std::string& xml)
{
    std::vector<std::uint8_t> blob;
    const auto putLittleEndian = [&blob] (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            blob.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    };
    putLittleEndian (blobMagic);
    putLittleEndian (static_cast<std::uint32_t> (xml.size()));
    blob.insert (blob.end(), xml.begin(), xml.end());
    blob.push_back (0);
    return blob;
}

/** The XML text of a blob, or nothing when the layout is not the blob's. */
std::optional<std::string> readBlob (const std::vector<std::uint8_t>& blob)
{
    if (blob.size() < 9 || readLittleEndian (blob, 0) != blobMagic)
        return std::nullopt;
    if (readLittleEndian (blob, 4) != blob.size() - 9 || blob.back() != 0)
        return std::nullopt;
    return std::string (blob.begin() + 8, blob.end() - 1);
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** The value of the first attribute `name`="..." after `from`. */
std::optional<std::string> attribute (const std::string& text, const std::string& name, std::size_t from = 0)
{
    const std::regex pattern ("\\s" + name + "=\"([^\"]*)\"");
    std::smatch m;
    if (! std::regex_search (text.begin() + static_cast<std::ptrdiff_t> (from), text.end(), m, pattern))
        return std::nullopt;
    return m[1].str();
}

int commandStateEncode (std::string xml, const char* keep)
{
    if (xml == "-")
        xml.assign (std::istreambuf_iterator<char> (std::cin), std::istreambuf_iterator<char>());

    auto blob = makeBlob (xml);
    if (keep != nullptr)
        blob.resize (std::min (blob.size(), static_cast<std::size_t> (std::strtoul (keep, nullptr, 10))));
    std::printf ("%s\n", toJuceBase64 (blob).c_str());
    return 0;
}

// The eleven parameters and their defaults, in their own units.
const std::map<std::string, double> parameterDefaults {
    { "deessOn", 1.0 }, { "deessReduction", 4.5 }, { "deessSensitivity", 50.0 }, { "eqOn", 1.0 },
    { "eqStrength", 70.0 }, { "eqLowCut", 3.0 }, { "compOn", 1.0 }, { "compAmount", 70.0 },
    { "mix", 100.0 }, { "autoGain", 1.0 }, { "bypass", 0.0 },
};

int commandSettings (int argc, char** argv)
{
    const std::string path = argv[0];
    const std::string text = readFile (path);
    expect (! text.empty(), "settings file " + path + " exists");

    bool complete = false, anyDevice = false;
    std::map<std::string, double> wanted;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--complete")
            complete = true;
        else if (arg == "--any-device")
            anyDevice = true;
        else if (const auto eq = arg.find ('='); eq != std::string::npos)
            wanted[arg.substr (0, eq)] = std::atof (arg.substr (eq + 1).c_str());
    }

    // The device set-up and the input mute, as the wrapper stores them.
    std::smatch m;
    if (! anyDevice)
    {
        const auto setup = text.find ("<DEVICESETUP");
        expect (setup != std::string::npos && attribute (text, "deviceType", setup) == std::string ("JACK"),
                "the audio set-up names the JACK device");
        const std::regex mute ("name=\"shouldMuteInput\"\\s+val=\"([^\"]*)\"");
        expect (std::regex_search (text, m, mute) && m[1].str() == "0", "the input stays unmuted");
    }

    const std::regex stateValue ("name=\"filterState\"\\s+val=\"([^\"]*)\"");
    if (! expect (std::regex_search (text, m, stateValue), "the settings hold a filterState"))
        return 1;

    const auto blob = fromJuceBase64 (m[1].str());
    if (! expect (blob.has_value(), "filterState is JUCE base-64 text"))
        return 1;
    const auto xml = readBlob (*blob);
    if (! expect (xml.has_value(), format ("filterState decodes to a state blob (%.0f bytes: magic, length, XML, zero)",
                                           static_cast<double> (blob->size()))))
        return 1;
    expect (xml->find ("<PARAMETERS") != std::string::npos, "the blob's XML is the PARAMETERS tree");

    // A PARAM without a value reads as the parameter's default: JUCE restores
    // it so, and leaves the value out of a parameter that has stayed at its
    // default since a state without it was loaded.
    std::map<std::string, std::string> params;
    const std::regex param ("<PARAM\\s[^>]*>");
    for (auto it = std::sregex_iterator (xml->begin(), xml->end(), param); it != std::sregex_iterator(); ++it)
    {
        const std::string element = it->str();
        if (const auto id = attribute (element, "id"))
            params[*id] = attribute (element, "value").value_or ("");
    }

    std::string listing;
    for (const auto& [id, value] : params)
        listing += " " + id + "=" + (value.empty() ? std::string ("(default)") : value);
    std::printf ("filterState holds %zu parameters:%s\n", params.size(), listing.c_str());

    if (complete)
    {
        expect (params.size() == parameterDefaults.size(),
                format ("the blob holds all %.0f parameters (%.0f)", static_cast<double> (parameterDefaults.size()),
                        static_cast<double> (params.size())));
        for (const auto& [id, value] : parameterDefaults)
            wanted.emplace (id, value); // named values stay as given
    }

    for (const auto& [id, value] : wanted)
    {
        const auto found = params.find (id);
        const auto fallback = parameterDefaults.find (id);
        double actual = std::nan ("");
        if (found != params.end())
            actual = ! found->second.empty() ? std::atof (found->second.c_str())
                     : fallback != parameterDefaults.end() ? fallback->second
                                                           : actual;
        expect (std::abs (actual - value) < 1.0e-6,
                id + " = " + (found == params.end() ? std::string ("(missing)")
                              : found->second.empty() ? std::string ("(no value: default)")
                                                      : found->second)
                    + format (" (expected %g)", value));
    }
    return failures == 0 ? 0 : 1;
}

//==============================================================================
// The JACK side: two outputs into the app's inputs, two inputs from its
// outputs. The process callback plays `play` and records into `rec` from the
// cycle after it was armed, sample for sample in the same cycles.
enum Phase : int
{
    silent,
    armed,
    running,
    done
};

struct Transport
{
    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> inPorts {};
    std::array<jack_port_t*, 2> outPorts {};
    Stereo play;
    Stereo rec;
    bool loop = false;
    std::size_t pos = 0;
    jack_nframes_t period = 0;
    std::atomic<int> phase { silent };
    std::atomic<bool> freewheeling { false };
    std::atomic<int> xruns { 0 };
    std::atomic<int> oddCycles { 0 };
    std::atomic<std::uint64_t> framesRun { 0 }; // while running

    ~Transport()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }
};

int processCallback (jack_nframes_t n, void* arg)
{
    auto& t = *static_cast<Transport*> (arg);
    std::array<float*, 2> out {};
    std::array<const float*, 2> in {};
    for (std::size_t c = 0; c < 2; ++c)
    {
        out[c] = static_cast<float*> (jack_port_get_buffer (t.outPorts[c], n));
        in[c] = static_cast<const float*> (jack_port_get_buffer (t.inPorts[c], n));
    }

    int expected = armed;
    if (t.phase.compare_exchange_strong (expected, running))
        t.pos = 0;

    if (t.phase.load() != running)
    {
        for (auto* o : out)
            std::fill (o, o + n, 0.0f);
        return 0;
    }

    if (n != t.period)
        ++t.oddCycles;

    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& p = t.play[c];
        auto& r = t.rec[c];
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t k = t.pos + i;
            out[c][i] = t.loop ? p[k % p.size()] : (k < p.size() ? p[k] : 0.0f);
            if (k < r.size())
                r[k] = in[c][i];
        }
    }
    t.pos += n;
    t.framesRun.fetch_add (n, std::memory_order_relaxed);

    if (! t.loop && t.pos >= t.rec[0].size())
        t.phase.store (done);
    return 0;
}

std::vector<std::string> connectionsOf (jack_client_t* client, const std::string& portName)
{
    std::vector<std::string> names;
    if (jack_port_t* port = jack_port_by_name (client, portName.c_str()))
        if (const char** list = jack_port_get_all_connections (client, port))
        {
            for (const char** p = list; *p != nullptr; ++p)
                names.emplace_back (*p);
            jack_free (list);
        }
    return names;
}

std::string portOf (const std::string& clientName, const char* kind, std::size_t c)
{
    return clientName + ":" + kind + std::to_string (c + 1);
}

/** Opens our client, waits for the target's ports in_1, in_2, out_1, out_2
    and routes them through us alone: other connections into the target's
    inputs (the capture ports that the app's device connected) are taken off.
    With waitForDevice, the target counts as ready only once its ports carry
    connections of their own, which the app's device makes when it opens. */
bool openAndConnect (Transport& t, const std::string& target, bool waitForDevice)
{
    jack_status_t status {};
    t.client = jack_client_open ("larimo-e2e", JackNoStartServer, &status);
    if (! expect (t.client != nullptr, "the client reaches the JACK server"))
        return false;

    for (std::size_t c = 0; c < 2; ++c)
    {
        t.inPorts[c] = jack_port_register (t.client, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput, 0);
        t.outPorts[c] = jack_port_register (t.client, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0);
        if (t.inPorts[c] == nullptr || t.outPorts[c] == nullptr)
            return expect (false, "the client registers its ports");
    }
    t.period = jack_get_buffer_size (t.client);

    jack_set_process_callback (t.client, processCallback, &t);
    jack_set_freewheel_callback (
        t.client, [] (int starting, void* arg) { static_cast<Transport*> (arg)->freewheeling.store (starting != 0); },
        &t);
    jack_set_xrun_callback (
        t.client, [] (void* arg) {
            ++static_cast<Transport*> (arg)->xruns;
            return 0;
        },
        &t);
    if (! expect (jack_activate (t.client) == 0, "the client is active"))
        return false;

    const bool ready = waitFor (
        [&] {
            for (std::size_t c = 0; c < 2; ++c)
                for (const char* kind : { "in_", "out_" })
                {
                    const auto name = portOf (target, kind, c);
                    if (jack_port_by_name (t.client, name.c_str()) == nullptr
                        || (waitForDevice && connectionsOf (t.client, name).empty()))
                        return false;
                }
            return true;
        },
        20000);
    if (! expect (ready, target + "'s JACK ports in_1, in_2, out_1, out_2 are up" + (waitForDevice ? " and connected" : "")))
        return false;

    for (std::size_t c = 0; c < 2; ++c)
    {
        const std::string ours = jack_port_name (t.outPorts[c]);
        const std::string theirIn = portOf (target, "in_", c);
        const std::string theirOut = portOf (target, "out_", c);
        expect (jack_connect (t.client, ours.c_str(), theirIn.c_str()) == 0, ours + " -> " + theirIn);
        expect (jack_connect (t.client, theirOut.c_str(), jack_port_name (t.inPorts[c])) == 0,
                theirOut + " -> " + jack_port_name (t.inPorts[c]));
        for (const auto& other : connectionsOf (t.client, theirIn))
            if (other != ours)
                jack_disconnect (t.client, other.c_str(), theirIn.c_str());
    }

    sleepMs (300); // let the app's message thread see the new connections
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto feeding = connectionsOf (t.client, portOf (target, "in_", c));
        expect (feeding.size() == 1 && feeding[0] == jack_port_name (t.outPorts[c]),
                "only our signal reaches " + portOf (target, "in_", c));
    }
    return failures == 0;
}

/** Plays and records once, in freewheel mode: the server runs every cycle to
    completion, so no cycle of the app is skipped whatever the machine's load. */
bool runFreewheel (Transport& t)
{
    if (! expect (jack_set_freewheel (t.client, 1) == 0 && waitFor ([&t] { return t.freewheeling.load(); }, 5000),
                  "freewheel mode on"))
        return false;

    sleepMs (50);
    t.phase.store (armed);
    const bool finished = waitFor ([&t] { return t.phase.load() == done; }, 60000);
    jack_set_freewheel (t.client, 0);
    waitFor ([&t] { return ! t.freewheeling.load(); }, 5000);

    expect (finished, format ("%.2f s recorded in freewheel mode", static_cast<double> (t.rec[0].size())
                                                                        / jack_get_sample_rate (t.client)));
    expect (t.oddCycles.load() == 0, format ("every cycle had the period's %.0f frames", t.period));
    t.phase.store (silent);
    return finished;
}

//==============================================================================
// Analysis.
/** With LARIMO_E2E_DUMP set to a folder, writes what was played and recorded
    there as raw 32-bit float files, for a look in an audio editor. */
void dumpSignals (const Transport& t, const std::string& name)
{
    const char* dir = std::getenv ("LARIMO_E2E_DUMP");
    if (dir == nullptr)
        return;
    for (std::size_t c = 0; c < 2; ++c)
        for (const auto& [kind, signal] : { std::make_pair ("played", &t.play[c]), std::make_pair ("recorded", &t.rec[c]) })
        {
            std::ofstream out (std::string (dir) + "/" + name + "-" + kind + "-" + std::to_string (c + 1) + ".f32",
                               std::ios::binary);
            out.write (reinterpret_cast<const char*> (signal->data()),
                       static_cast<std::streamsize> (signal->size() * sizeof (float)));
        }
}

int engineLatency (double rate, int blockSize)
{
    auto strip = std::make_unique<larimozx::ChannelStrip>();
    strip->prepare (rate, blockSize, 2);
    return strip->getLatencySamples();
}

/** The input through the engine's own 4 kHz all-pass (low + high band of its
    crossover), zero-padded to `length`. */
Signal allPass (const Signal& x, std::size_t length, double rate)
{
    larimozx::Lr8Crossover crossover;
    crossover.design (rate);
    Signal y (length);
    for (std::size_t n = 0; n < length; ++n)
    {
        const float v = n < x.size() ? x[n] : 0.0f;
        const float lo = crossover.lowPass.processSample (v);
        const float hi = crossover.highPass.processSample (v);
        y[n] = lo + hi;
    }
    return y;
}

/** The lag in 0..maxLag at which y best matches ref over ref's segment
    [start, start + length): the largest cross-correlation. */
int findDelay (const Signal& ref, const Signal& y, std::size_t start, std::size_t length, int maxLag)
{
    int best = -1;
    double bestSum = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        const auto shift = static_cast<std::size_t> (lag);
        const std::size_t end = std::min ({ start + length, ref.size(), y.size() > shift ? y.size() - shift : 0 });
        double sum[4] = {};
        for (std::size_t n = start; n < end; ++n)
            sum[n & 3] += static_cast<double> (ref[n]) * static_cast<double> (y[n + shift]);
        const double total = sum[0] + sum[1] + sum[2] + sum[3];
        if (total > bestSum)
        {
            bestSum = total;
            best = lag;
        }
    }
    return best;
}

/** The window of `length` samples with the most energy, on a grid of length / 4. */
std::size_t loudestWindow (const Signal& x, std::size_t length)
{
    std::size_t best = 0;
    double bestEnergy = -1.0;
    for (std::size_t start = 0; start + length <= x.size(); start += std::max<std::size_t> (1, length / 4))
    {
        double e = 0.0;
        for (std::size_t n = start; n < start + length; ++n)
            e += static_cast<double> (x[n]) * static_cast<double> (x[n]);
        if (e > bestEnergy)
        {
            bestEnergy = e;
            best = start;
        }
    }
    return best;
}

double rms (const Signal& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double> (x[n]) * static_cast<double> (x[n]);
    return std::sqrt (sum / static_cast<double> (std::max<std::size_t> (1, to - from)));
}

struct Difference
{
    double maxAbs = 0.0;
    double rmsDb = -300.0; // difference relative to the reference, dB
    std::size_t exact = 0;
    std::size_t count = 0;
};

/** y[n] against ref[n - delay] (0 outside ref) for n in [from, to). */
Difference compare (const Signal& y, const Signal& ref, std::size_t delay, std::size_t from, std::size_t to)
{
    Difference d;
    double errSum = 0.0, refSum = 0.0;
    for (std::size_t n = from; n < to; ++n)
    {
        const float r = n >= delay && n - delay < ref.size() ? ref[n - delay] : 0.0f;
        const double e = static_cast<double> (y[n]) - static_cast<double> (r);
        d.maxAbs = std::max (d.maxAbs, std::abs (e));
        d.exact += y[n] == r ? 1u : 0u;
        errSum += e * e;
        refSum += static_cast<double> (r) * static_cast<double> (r);
        ++d.count;
    }
    d.rmsDb = refSum > 0.0 ? 10.0 * std::log10 (std::max (errSum, 1.0e-300) / refSum) : -300.0;
    return d;
}

/** Independent seeded noise per channel, so that a swapped or merged channel shows. */
void makeNoise (Transport& t, std::size_t playLength, std::size_t recLength)
{
    std::mt19937 rng (20240611);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (std::size_t c = 0; c < 2; ++c)
    {
        t.play[c].resize (playLength);
        for (auto& v : t.play[c])
            v = noise (rng);
        t.rec[c].assign (recLength, 0.0f);
    }
}

/** A second client of ours that copies its inputs to its outputs. */
struct Wire
{
    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> inPorts {};
    std::array<jack_port_t*, 2> outPorts {};

    ~Wire()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }
};

int wireCallback (jack_nframes_t n, void* arg)
{
    auto& w = *static_cast<Wire*> (arg);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (w.inPorts[c], n));
        auto* out = static_cast<float*> (jack_port_get_buffer (w.outPorts[c], n));
        std::memmove (out, in, n * sizeof (float));
    }
    return 0;
}

/** The control: the same loop with a plain wire in the app's place. Our
    output feeds the wire and the wire feeds our input, so the graph is a
    cycle, which JACK breaks with one period of delay on the feedback edge. */
int commandLoopControl()
{
    constexpr const char* wireName = "larimo-e2e-wire";
    Wire w;
    jack_status_t status {};
    w.client = jack_client_open (wireName, JackNoStartServer, &status);
    if (! expect (w.client != nullptr, "the wire reaches the JACK server"))
        return 1;
    for (std::size_t c = 0; c < 2; ++c)
    {
        w.inPorts[c] = jack_port_register (w.client, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput, 0);
        w.outPorts[c] = jack_port_register (w.client, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0);
    }
    jack_set_process_callback (w.client, wireCallback, &w);
    if (! expect (jack_activate (w.client) == 0, "the wire is active"))
        return 1;

    Transport t;
    if (! openAndConnect (t, wireName, false))
        return 1;

    const double rate = jack_get_sample_rate (t.client);
    const int period = static_cast<int> (t.period);
    const auto playLength = static_cast<std::size_t> (rate * 0.5);
    const auto recLength = playLength + static_cast<std::size_t> (8 * period);
    makeNoise (t, playLength, recLength);
    if (! runFreewheel (t))
        return 1;
    dumpSignals (t, "loop");

    for (std::size_t c = 0; c < 2; ++c)
    {
        const std::string ch = "channel " + std::to_string (c + 1) + ": ";
        const int delay = findDelay (t.play[c], t.rec[c], 0, playLength / 2, 4 * period);
        std::printf ("%sa wire in the loop: measured delay %d samples (JACK period %d)\n", ch.c_str(), delay, period);
        expect (delay == period, ch + "JACK's graph delays the loop by exactly one period");
        if (delay >= 0)
        {
            const auto d = compare (t.rec[c], t.play[c], static_cast<std::size_t> (delay), 0, recLength);
            expect (d.exact == d.count, ch + "the recording is the played signal, bit for bit");
        }
    }
    return failures == 0 ? 0 : 1;
}

int commandBypass()
{
    Transport t;
    if (! openAndConnect (t, appClient, true))
        return 1;

    const double rate = jack_get_sample_rate (t.client);
    const int period = static_cast<int> (t.period);
    const int latency = engineLatency (rate, period);
    const auto playLength = static_cast<std::size_t> (rate * 2.0);
    const auto recLength = playLength + static_cast<std::size_t> (latency + 8 * period);

    makeNoise (t, playLength, recLength);

    if (! runFreewheel (t))
        return 1;
    dumpSignals (t, "bypass");

    std::printf ("server: %.0f Hz, period %d; engine latency %d samples\n", rate, period, latency);
    const auto settled = static_cast<std::size_t> (rate * 0.5);
    const int maxLag = 2 * (latency + period);

    for (std::size_t c = 0; c < 2; ++c)
    {
        const std::string ch = "channel " + std::to_string (c + 1) + ": ";
        const Signal ref = allPass (t.play[c], recLength, rate);
        const int delay = findDelay (ref, t.rec[c], static_cast<std::size_t> (rate * 0.1), static_cast<std::size_t> (rate * 0.25),
                                     maxLag);
        std::printf ("%smeasured delay %d samples: engine latency %d + extra %d (JACK period %d)\n", ch.c_str(), delay,
                     latency, delay - latency, period);
        expect (delay == latency + period, ch + "the extra delay is exactly one JACK period");
        if (delay < 0)
            continue;

        // The bypass crossfade's single-precision one-pole settles just short
        // of 1 (about 1 - 3e-5), so a trace of the processed path, its STFT
        // pre-echo included, stays under the dry one: some 120 dB down, not
        // bit-exact. The bounds allow for that trace and nothing audible.
        const auto d = static_cast<std::size_t> (delay);
        const auto early = compare (t.rec[c], ref, d, 0, settled);
        const auto diff = compare (t.rec[c], ref, d, settled, recLength);
        std::printf ("%sfirst 0.5 s: max |error| %.3g; after: max |error| %.3g, error %.1f dB re signal, "
                     "%zu of %zu samples bit-exact\n",
                     ch.c_str(), early.maxAbs, diff.maxAbs, diff.rmsDb, diff.exact, diff.count);
        expect (diff.maxAbs <= 1.0e-4 && diff.rmsDb <= -100.0,
                ch + format ("after 0.5 s the output is the all-passed input (max |error| %.3g <= 1e-4, "
                             "error %.1f dB <= -100 dB)",
                             diff.maxAbs, diff.rmsDb));
    }
    return failures == 0 ? 0 : 1;
}

Signal readRawFloat (const std::string& path)
{
    const std::string bytes = readFile (path);
    Signal x (bytes.size() / sizeof (float));
    std::memcpy (x.data(), bytes.data(), x.size() * sizeof (float));
    return x;
}

/** The process's user + system CPU time so far, in clock ticks. */
std::optional<long long> cpuTicks (int pid)
{
    const std::string stat = readFile ("/proc/" + std::to_string (pid) + "/stat");
    const auto close = stat.rfind (')'); // the command name may hold spaces
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields (stat.substr (close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::atoll (field.c_str());
        if (i == 15)
            stime = std::atoll (field.c_str());
    }
    return utime + stime;
}

void measureCpu (Transport& t, int pid, double seconds)
{
    // The speech again, looped, now against the server's real-time clock.
    t.loop = true;
    t.rec = {};
    t.xruns.store (0);
    t.phase.store (armed);
    sleepMs (200);

    const auto before = cpuTicks (pid);
    const auto framesBefore = t.framesRun.load();
    const auto start = std::chrono::steady_clock::now();
    sleepMs (static_cast<int> (seconds * 1000.0));
    const auto after = cpuTicks (pid);
    const auto framesAfter = t.framesRun.load();
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double audio = static_cast<double> (framesAfter - framesBefore) / jack_get_sample_rate (t.client);
    t.phase.store (silent);

    if (! before || ! after)
    {
        expect (false, "the app's /proc stat is readable");
        return;
    }
    const double cpu = static_cast<double> (*after - *before) / static_cast<double> (sysconf (_SC_CLK_TCK));
    std::printf ("app CPU while processing in real time with its editor open: %.1f %% of one core "
                 "(%.2f s CPU in %.2f s, %.2f s of audio; xruns %d)\n",
                 100.0 * cpu / wall, cpu, wall, audio, t.xruns.load());
}

int commandSpeech (int argc, char** argv)
{
    const Signal speech = readRawFloat (argv[0]);
    int cpuPid = 0;
    double cpuSeconds = 10.0;
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp (argv[i], "--cpu-pid") == 0)
            cpuPid = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--cpu-seconds") == 0)
            cpuSeconds = std::atof (argv[++i]);
    }

    Transport t;
    if (! openAndConnect (t, appClient, true))
        return 1;

    const double rate = jack_get_sample_rate (t.client);
    const int period = static_cast<int> (t.period);
    const int latency = engineLatency (rate, period);
    if (! expect (speech.size() > static_cast<std::size_t> (rate), format ("speech of %.2f s", static_cast<double> (speech.size()) / rate)))
        return 1;

    const auto recLength = speech.size() + static_cast<std::size_t> (latency + 8 * period);
    for (std::size_t c = 0; c < 2; ++c)
    {
        t.play[c] = speech;
        t.rec[c].assign (recLength, 0.0f);
    }
    if (! runFreewheel (t))
        return 1;
    dumpSignals (t, "speech");

    std::printf ("server: %.0f Hz, period %d; engine latency %d samples\n", rate, period, latency);
    const Signal ref = allPass (speech, recLength, rate);
    const auto window = static_cast<std::size_t> (rate * 0.75);
    const auto loudest = loudestWindow (speech, window);

    for (std::size_t c = 0; c < 2; ++c)
    {
        const std::string ch = "channel " + std::to_string (c + 1) + ": ";
        const auto& y = t.rec[c];
        expect (std::all_of (y.begin(), y.end(), [] (float v) { return std::isfinite (v); }), ch + "every sample finite");

        const int delay = findDelay (ref, y, loudest, window, 2 * (latency + period));
        std::printf ("%scross-correlation peak at %d samples: engine latency %d + extra %d (JACK period %d)\n",
                     ch.c_str(), delay, latency, delay - latency, period);
        expect (delay == latency + period, ch + "the output is aligned at the engine latency plus one JACK period");
        if (delay < 0)
            continue;

        const auto d = static_cast<std::size_t> (delay);
        const auto diff = compare (y, ref, d, d, d + speech.size());
        const double level = rms (y, d, d + speech.size()) / rms (ref, 0, speech.size());
        std::printf ("%soutput level %.1f dB re input; differs from the bypassed path by %.1f dB re signal "
                     "(max |difference| %.3f)\n",
                     ch.c_str(), toDb (level), diff.rmsDb, diff.maxAbs);
        expect (diff.rmsDb > -30.0, ch + format ("processed: not the bypassed path (difference %.1f dB > -30 dB)", diff.rmsDb));
        expect (std::abs (toDb (level)) < 12.0, ch + format ("output level within 12 dB of the input (%.1f dB)", toDb (level)));
    }

    if (cpuPid > 0)
        measureCpu (t, cpuPid, cpuSeconds);
    return failures == 0 ? 0 : 1;
}

int usage()
{
    std::fprintf (stderr, "usage: larimo_e2e_client state-encode XML [KEEP] | settings FILE [--complete] [--any-device] [ID=VALUE ...] | loop-control | bypass"
                          " | speech FILE.f32 [--cpu-pid PID --cpu-seconds S]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    const std::string command = argv[1];
    if (command == "state-encode" && (argc == 3 || argc == 4))
        return commandStateEncode (argv[2], argc == 4 ? argv[3] : nullptr);
    if (command == "settings" && argc >= 3)
        return commandSettings (argc - 2, argv + 2);
    if (command == "loop-control" && argc == 2)
        return commandLoopControl();
    if (command == "bypass" && argc == 2)
        return commandBypass();
    if (command == "speech" && argc >= 3)
        return commandSpeech (argc - 2, argv + 2);
    return usage();
}
