// SPDX-License-Identifier: Apache-2.0
// Measurement 3, parsing request lines: lines per second of XMLParser with
// a fresh ClientRequestXMLHandler per line (as the library reads a request)
// against libexpat filling the same fields from the same lines. Both copy
// each line into a writable buffer first, as the in-place parser needs.
//
// Trace: the default flags ("error") are set explicitly, and a counting sink
// stands in for the trace destination, the same for both sides; the handler
// writes only detail and flow records, so the sink stays at 0 (printed).
//
// Before timing, every corpus line is read by both and their fields are
// compared; a difference ends the program with status 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "expat_request_reader.h"
#include "figure_report.h"
#include "foundation/trace.h"
#include "platform/trace_control.h"
#include "request_corpus.h"
#include "xml/client_request_xml_handler.h"
#include "xml/xml_parser.h"

using namespace cpci;

namespace {

long traceRecords = 0;

void countRecord(const char*, int, const char*, void*) { ++traceRecords; }

std::string textOf(const char* text) { return text != nullptr ? "\"" + std::string(text) + "\"" : "none"; }

// The fields that a request line gave, as one comparable text.
template <class Fields>
std::string describe(const Fields& fields) {
  std::string out = "attrGroup=" + textOf(fields.getAttrGroup()) + " id=" + textOf(fields.getId()) +
                    " requestStartedID=" + textOf(fields.getRequestStartedID()) +
                    " subnode=" + textOf(fields.getSubnode()) + " task=" + textOf(fields.getTaskCommand());
  for (const CPRequestInfo* item = fields.getRequestInfoList(); item != nullptr; item = item->next) {
    out += " info(" + textOf(item->name) + "," + textOf(item->value) + "," + textOf(item->op) + "," +
           textOf(item->logOp) + ")";
  }
  const bool flags[] = {fields.isDataRequest(), fields.isTaskRequest(), fields.isStartRequest(),
                        fields.isStopRequest(), fields.isShuttingDown(), fields.isShutdown()};
  out += " flags=";
  for (bool flag : flags) out += flag ? '1' : '0';
  return out;
}

// Writable copies of the corpus lines, refilled before each parse.
class LineBuffers {
 public:
  LineBuffers() {
    for (const std::string& line : requestCorpus()) buffers_.emplace_back(line.size() + 1);
  }
  char* refill(size_t index) {
    const std::string& line = requestCorpus()[index];
    std::memcpy(buffers_[index].data(), line.c_str(), line.size() + 1);
    return buffers_[index].data();
  }
  size_t size() const { return buffers_.size(); }

 private:
  std::vector<std::vector<char>> buffers_;
};

bool fieldsAgree() {
  LineBuffers buffers;
  ExpatRequestReader reader;
  bool agree = true;
  for (size_t i = 0; i < buffers.size(); ++i) {
    ClientRequestXMLHandler handler;
    XMLParser parser(&handler);
    bool parsed = parser.parse(buffers.refill(i));
    bool read = reader.read(requestCorpus()[i].data(), requestCorpus()[i].size());
    if (parsed && read && describe(handler) == describe(reader)) continue;
    std::fprintf(stderr, "line %zu differs:\n  XMLParser: %s\n  expat:     %s\n", i, describe(handler).c_str(),
                 describe(reader).c_str());
    agree = false;
  }
  return agree;
}

void BM_XMLParserWithHandler(benchmark::State& state) {
  LineBuffers buffers;
  for (auto _ : state) {
    for (size_t i = 0; i < buffers.size(); ++i) {
      ClientRequestXMLHandler handler;
      XMLParser parser(&handler);
      benchmark::DoNotOptimize(parser.parse(buffers.refill(i)));
      benchmark::DoNotOptimize(handler.getId());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(buffers.size()));
}
BENCHMARK(BM_XMLParserWithHandler)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_Expat(benchmark::State& state) {
  LineBuffers buffers;
  ExpatRequestReader reader;
  for (auto _ : state) {
    for (size_t i = 0; i < buffers.size(); ++i) {
      char* line = buffers.refill(i);
      benchmark::DoNotOptimize(reader.read(line, requestCorpus()[i].size()));
      benchmark::DoNotOptimize(reader.getId());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(buffers.size()));
}
BENCHMARK(BM_Expat)->Repetitions(5)->DisplayAggregatesOnly(true);

// Keeps the median lines per second of each benchmark for the summary.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  MedianCollector() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto rate = run.counters.find("items_per_second");
      if (run.aggregate_name == "median" && rate != run.counters.end()) {
        linesPerSecond[run.run_name.function_name] = rate->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> linesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
  trace_control::setFlags(TRC_ERROR);
  trace_control::setSink(countRecord, nullptr);
  if (!fieldsAgree()) return 1;
  benchmark::Initialize(&argc, argv);
  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  double ours = reporter.linesPerSecond["BM_XMLParserWithHandler"];
  double expat = reporter.linesPerSecond["BM_Expat"];
  if (ours <= 0 || expat <= 0) return 1;
  printHeading("3. parsing request lines: median of 5 runs over the corpus (floor: libexpat, same fields)");
  printFigure({"XMLParser + handler", ours, "line/s", expat, "expat", Target::kRatioAtLeast, 1.5});
  std::printf("  trace: flags \"error\" (the default), records during the run: %ld\n", traceRecords);
  return 0;
}
