// libFuzzer target: run records as a resumed run, merge and the checkpoints read
// them: parsed whole and cut short, compared with themselves and with a record of
// this program, their format judged and their settings digested. Any crash,
// sanitizer report, hang or exception stops the run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch/files/Checkpoint.h"
#include "batch/files/RunRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ising::batch::files;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = parseRecord(recordText({{"--seed", "7"}, {"--size", "8"}}, 3, "1/2"));
    if (!ours) std::abort();
    for (const bool cutAllowed : {false, true}) {
        const auto record = parseRecord(text, cutAllowed);
        if (!record) continue;
        (void)formatMismatch(*record, "'x'");
        (void)joined(settingDifferences(record->settings, ours->settings, "there", "here", {"shard"}));
        if (!settingDifferences(record->settings, record->settings, "a", "b").empty()) std::abort();
        // What a record's settings are written as reads back as the same settings.
        auto settings = record->settings;
        settings.erase("points");
        const std::string again = settingsText(settings, 3, std::nullopt);
        (void)runIdentity(again);
        const auto back = parseRecord(std::string(RecordFirstLine) + "\n" + again);
        if (!back) std::abort();
        settings["points"] = "3";
        if (back->settings != settings) std::abort();
    }
    return 0;
}
