// Reading a C64 Ultimate reply at the 256 KiB body limit: the envelope and the
// drive list record of a drive list that fills it, and an envelope of one long
// text. Every reply passes through this reader, so a full body must take no
// noticeable time on the thread that waits for it.
#include <benchmark/benchmark.h>

#include <string>

#include "infra/ultimate/device_json.hpp"
#include "infra/ultimate/device_records.hpp"
#include "infra/ultimate/drive_list_record.hpp"
#include "infra/ultimate/ultimate_client.hpp"

using namespace varnwick;

namespace {

// Drive entries with Cyrillic and escaped names until the body is just under
// the limit.
std::string full_drive_list() {
    std::string body = R"({"errors":[],"drives":[)";
    const std::string entry =
        R"({"a":{"enabled":true,"bus_id":8,"type":"1541","image_file":"ИГРА \"1\".D64","image_path":"/Usb0/games/\u00e9/"}},)";
    while (body.size() + entry.size() + 64 < kUltimateReplyLimit) body += entry;
    body += R"({"b":{"enabled":false}}]})";
    return body;
}

void BM_DeviceReplyDriveList256KiB(benchmark::State& state) {
    const std::string body = full_drive_list();
    for (auto _ : state) {
        auto reply = read_device_reply(body);
        auto list = read_drive_list(reply->data);
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DeviceReplyDriveList256KiB)->Unit(benchmark::kMillisecond);

// The envelope alone, to tell the text reader's share from the records'.
void BM_DeviceReplyEnvelopeOfDriveList256KiB(benchmark::State& state) {
    const std::string body = full_drive_list();
    for (auto _ : state) {
        auto reply = read_device_reply(body);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DeviceReplyEnvelopeOfDriveList256KiB)->Unit(benchmark::kMillisecond);

void BM_DeviceReplyLongText256KiB(benchmark::State& state) {
    std::string body = R"({"errors":[],"text":")";
    body += std::string(kUltimateReplyLimit - body.size() - 2, 'x');
    body += "\"}";
    for (auto _ : state) {
        auto reply = read_device_reply(body);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DeviceReplyLongText256KiB)->Unit(benchmark::kMillisecond);

}  // namespace
