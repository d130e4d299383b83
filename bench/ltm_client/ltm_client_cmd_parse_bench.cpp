// Cost of parsing one LTM command of the control socket, per argument form, from the
// server's 4096-byte zero-filled receive buffer.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ltm/client/ltm_client_cmd_parse.h"

namespace {

const char* const kTexts[] = {
    "Ltm:Version",
    "Ltm:Off:Primary",
    "Ltm:On:Primary:Auto",
    "Ltm:Als:Secondary:350",
    "Ltm:UserMode:Primary:outdoor",
    "Ltm:GammaTransfer:Primary:Gamma2_2",
    "Ltm:Roi:Primary:PosX:0:PosY:0:Width:1080:Height:2400",
    "Ltm:UserControl:Primary:In:40:Out:60:PosX:0:PosY:0:Width:1080:Height:2400",
    "Ltm:UnsharpGainLtm:Primary:ON:12",
    "Ltm:SatGainOverride:Primary:on:1.5",
    "Ltm:GetUserFrameRate:Secondary",  // sorts last among the keys
    "Ltm:Nothing:Primary",             // no key: every key is searched
};

void BM_Parse(benchmark::State& state) {
  const char* text = kTexts[state.range(0)];
  state.SetLabel(text);
  std::vector<char> buf(4096, '\0');
  std::memcpy(buf.data(), text, std::strlen(text));
  MivoLtmSocketCmdParse parser;
  for (auto _ : state) {
    MivoLtmSocketCmdParse::Record record;
    int ret = parser.Parse(buf.data(), static_cast<uint32_t>(buf.size()), &record);
    benchmark::DoNotOptimize(ret);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_Parse)->DenseRange(0, sizeof(kTexts) / sizeof(kTexts[0]) - 1);

}  // namespace

BENCHMARK_MAIN();
