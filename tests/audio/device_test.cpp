/*
 * Checks how an output configuration is picked, how virtual devices are told from real ones by
 * name, and how a host's devices are listed and looked up. Devices come from a fake host whose
 * fields the tests overwrite directly, so a missing name, an empty range list or a failed
 * enumeration can be set up without hardware. A single device goes straight to the configuration
 * choice, while listings and lookups read the host's device list. That list's order matters, since
 * both the listing order and the winner among equal names follow from it.
 */
#include <gtest/gtest.h>

#include "audio/device.h"
#include "../common/fake_host.h"

// GCC 12 sees the counter pointer of an optional StreamConfig in the copied device
// listings below as maybe uninitialised (a known false positive of its optional and
// shared_ptr analysis at -O2).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace app_lib::audio;
using velko_test::FakeHost;

// The default's rate wins when a range covers it: 44100 inside 8000..192000 is kept although 48000
// would fit too. A default of 96000 outside 8000..48000 is passed over and 48000 results. Channel
// count outranks sample format, so stereo I16 beats 8-channel F32.
TEST(BestOutputConfig, PrefersStereoFloatAndTheUsualRates) {
  struct Case {
    const char* what;
    std::vector<ConfigRange> ranges;
    // Without a value the device has no default output at all, so the ranges alone decide.
    std::optional<std::uint32_t> default_rate;
    std::uint16_t channels;
    std::uint32_t rate;
  } cases[] = {
      {"8000..44100 without default", {{2, 8000, 44100, {}, SampleFormat::F32}}, std::nullopt, 2, 44100},
      {"88200..192000", {{2, 88200, 192000, {}, SampleFormat::F32}}, std::nullopt, 2, 96000},
      {"exactly 88200", {{2, 88200, 88200, {}, SampleFormat::F32}}, std::nullopt, 2, 88200},
      {"8000..22050", {{2, 8000, 22050, {}, SampleFormat::F32}}, std::nullopt, 2, 22050},
      {"default inside the range", {{2, 8000, 192000, {}, SampleFormat::F32}}, 44100, 2, 44100},
      {"default outside the range", {{2, 8000, 48000, {}, SampleFormat::F32}}, 96000, 2, 48000},
      {"stereo int beats 8-channel float",
       {{8, 8000, 192000, {}, SampleFormat::F32}, {2, 8000, 192000, {}, SampleFormat::I16}},
       std::nullopt,
       2,
       48000},
      {"f32 before f64, equal keys keep order",
       {{2, 44100, 44100, {}, SampleFormat::F64},
        {2, 96000, 96000, {}, SampleFormat::F32},
        {2, 88200, 88200, {}, SampleFormat::F32}},
       std::nullopt,
       2,
       96000},
  };
  for (const auto& c : cases) {
    AudioDevice d = FakeHost::output("x");
    d.output_ranges = c.ranges;
    // Clears the default that the fake device may bring along, which could otherwise steer the
    // rate in cases meant to have none.
    d.default_output.reset();
    if (c.default_rate) d.default_output = StreamConfig{2, *c.default_rate, {}, SampleFormat::F32, {}};
    auto cfg = best_output_config(d);
    ASSERT_TRUE(cfg) << c.what;
    EXPECT_EQ(cfg->channels, c.channels) << c.what;
    EXPECT_EQ(cfg->sample_rate, c.rate) << c.what;
  }
}

TEST(BestOutputConfig, FallsBackToTheDefaultOrNothing) {
  AudioDevice d = FakeHost::output("x", 44100, 6);
  // With no ranges to choose from, the default is taken as it stands, six channels included; the
  // stereo preference does not reject it.
  d.output_ranges = std::vector<ConfigRange>{};
  EXPECT_EQ(best_output_config(d)->channels, 6);
  d.default_output.reset();
  EXPECT_FALSE(best_output_config(d));
  // A failed enumeration yields no configuration either once the default is gone, the same result
  // as an empty list.
  d.output_ranges = std::unexpected(std::string("cannot enumerate"));
  EXPECT_FALSE(best_output_config(d));
}

TEST(VirtualDevice, RecognisesLoopbackNamesInAnyCase) {
  for (const char* name : {"BlackHole 2ch", "CABLE Input (VB-Audio)", "Monitor of VelkoSinkA", "velko_a.monitor",
                           "VoiceMeeter Aux", "Virtual Speakers", "Stereo Mix", "PipeWire Loop", "JACK Sink"})
    EXPECT_TRUE(is_virtual_device(name)) << name;
  // The bare word "Monitor" must not match, though "Monitor of ..." and a ".monitor" ending do.
  for (const char* name : {"Built-in Output", "USB Audio CODEC", "", "Monitor"})
    EXPECT_FALSE(is_virtual_device(name)) << name;
}

TEST(DeviceListing, OutputsThenInputsWithTheirFields) {
  auto host = FakeHost::studio();
  AudioDevice both = FakeHost::output("Interface", 96000, 8);
  // One device serving both directions must appear in both lists, each time with that direction's
  // own limits: 8 channels out, 4 in.
  both.can_input = true;
  both.input_ranges = std::vector<ConfigRange>{{4, 44100, 96000, {}, SampleFormat::I32}};
  host->list.devices.push_back(both);
  AudioDevice nameless = FakeHost::output("gone");
  nameless.name.reset();
  host->list.devices.push_back(nameless);
  AudioDevice empty = FakeHost::output("Empty");
  empty.output_ranges = std::vector<ConfigRange>{};
  empty.default_output.reset();
  host->list.devices.push_back(empty);
  AudioDevice unknown = FakeHost::input("Odd Mic");
  unknown.input_ranges = std::unexpected(std::string("cannot enumerate"));
  host->list.devices.push_back(unknown);

  auto outputs = list_output_devices(*host);
  // The nameless device and the one with neither ranges nor default are left out, so "Interface"
  // comes third.
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[0].name, "Out A");
  EXPECT_TRUE(outputs[0].is_default);
  EXPECT_FALSE(outputs[1].is_default);
  EXPECT_EQ(outputs[2].name, "Interface");
  EXPECT_EQ(outputs[2].max_channels, 8);
  EXPECT_EQ(outputs[2].supported_sample_rates, (std::vector<std::uint32_t>{44100, 48000, 88200, 96000, 192000}));

  auto inputs = list_input_devices(*host);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].name, "Mic");
  EXPECT_TRUE(inputs[0].is_default);
  EXPECT_EQ(inputs[0].supported_sample_rates, (std::vector<std::uint32_t>{44100, 48000, 88200, 96000}));
  EXPECT_EQ(inputs[1].name, "Interface");
  EXPECT_EQ(inputs[1].max_channels, 4);
  // An input whose ranges cannot be read stays listed, with 44100 and 48000 as its rates and one
  // channel.
  EXPECT_EQ(inputs[2].supported_sample_rates, (std::vector<std::uint32_t>{44100, 48000}));
  EXPECT_EQ(inputs[2].max_channels, 1);

  auto j = outputs[0].to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Comparing the keys as a vector pins their order as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "is_default", "supported_sample_rates", "max_channels",
                                            "kind", "is_virtual"}));
  EXPECT_EQ(j["kind"], "Output");
  EXPECT_EQ(inputs[0].to_json()["kind"], "Input");
}

TEST(DeviceListing, LookupsTakeTheFirstExactNameAndFailuresAreEmpty) {
  auto host = FakeHost::studio();
  AudioDevice twin = FakeHost::output("Out A");
  // Same name but a different key, so the key shows which of the two the lookup returned.
  twin.key = "out:twin";
  host->list.devices.push_back(twin);
  EXPECT_EQ(find_output_device_by_name(*host, "Out A")->key, "out:Out A");
  EXPECT_FALSE(find_output_device_by_name(*host, "out a"));
  EXPECT_FALSE(find_output_device_by_name(*host, "Mic"));  // input only
  EXPECT_EQ(find_input_device_by_name(*host, "Mic")->key, "in:Mic");
  // The devices stay in the list, so the empty results below come from the listing error alone.
  host->listing_error = "server gone";
  EXPECT_TRUE(list_output_devices(*host).empty());
  EXPECT_FALSE(find_output_device_by_name(*host, "Out A"));
  EXPECT_FALSE(default_output_device(*host));
}
