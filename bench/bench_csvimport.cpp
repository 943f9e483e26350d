// Importing a CSV file of 20,000 addresses into a sender list that already holds
// 5,000 senders: counting the lines, reading every record with the events pumped after
// each line (as the dialog does), and approving them all in one bulk update; beside a
// baseline that only reads the file's lines and writes senders.ini once. The counter
// "ini_writes" is the number of times senders.ini was replaced during the import,
// seen by inotify; the goal is at most 2 s and one write.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/mailclients/AddressImport.h"
#include "core/util/AtomicFile.h"
#include "core/formats/CIniFile.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/formats/CsvReader.h"
#include "core/util/Environment.h"
#include "core/util/Log.h"
#include "core/program/ProgramFiles.h"
#include "platform/EventWait.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 20000;
constexpr int kExisting = 5000;
constexpr int kIterations = 3;

fs::path csvPath(int set) {
    return ProgramFiles::InProgramFolder("contacts" + std::to_string(set) + ".csv");
}

// accounts.ini with one account, senders.ini with kExisting senders, and the CSV files.
void seed(const fs::path&) {
    CIniFile(ProgramFiles::AccountsIniPath().string()).Value("me@home.example", "AccountEnabled", "1");
    fs::create_directories(ProgramFiles::AccountsFolder());
    std::string ini;
    for (int i = 0; i < kExisting; ++i)
        ini += "[known" + std::to_string(i) + "@mail.example]\r\nAccessLevel=" + std::to_string(i % 4) +
               "\r\nModificationDate=46000.5\r\n";
    std::ofstream(ProgramFiles::SendersIniPath(), std::ios::binary) << ini;
    for (int set = 0; set < kIterations + 1; ++set) {
        std::ofstream csv(csvPath(set), std::ios::binary);
        csv << "Name,E-mail,Phone\r\n";
        for (int i = 0; i < kRows; ++i)
            csv << "\"Friend, No " << i << "\",friend" << i << "@set" << set << ".example,555-" << i << "\r\n";
    }
}

struct DataSet : BenchSupport::SenderListFolder {
    DataSet() : SenderListFolder("csv", CMessages::Start::Empty, seed) {}
};

DataSet& data() {
    static DataSet d;
    return d;
}

void BM_ImportCsv20000(benchmark::State& state) {
    DataSet& d = data();
    static int set = 0;
    int writes = 0;
    std::size_t approved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (set == kIterations) {
            state.SkipWithError("every set is imported already: run this benchmark once");
            break;
        }
        const std::string path = csvPath(set++).string();
        BenchSupport::SendersIniWatch watch;
        state.ResumeTiming();
        benchmark::DoNotOptimize(CsvImport::CountLines(path));
        std::vector<SenderUpdate> approvals;
        AddressImport::CollectCsv(path, {1, 0, true}, approvals, [](std::size_t) {
            platform::PumpEvents();
            return true;
        });
        const AddressImport::Totals totals = AddressImport::Apply(*d.senders, approvals);
        state.PauseTiming();
        writes += watch.Stop();
        approved += totals.approved;
        state.ResumeTiming();
    }
    state.counters["ini_writes"] = benchmark::Counter(writes, benchmark::Counter::kAvgIterations);
    state.counters["approved"] = benchmark::Counter(static_cast<double>(approved), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportCsv20000)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_BaselineReadLinesWriteSendersIniOnce(benchmark::State& state) {
    data();
    std::string bytes;
    files::ReadWholeFile(ProgramFiles::SendersIniPath(), bytes);
    const fs::path copy = ProgramFiles::AccountsFolder() / "senders-copy.ini";
    for (auto _ : state) {
        std::ifstream in(csvPath(kIterations), std::ios::binary);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(files::WriteFileAtomic(copy, bytes));
    }
}
BENCHMARK(BM_BaselineReadLinesWriteSendersIniOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::InstallEventPump();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
