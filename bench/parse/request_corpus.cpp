// SPDX-License-Identifier: Apache-2.0
// The corpus of request lines for the parsing benchmark, in the proportions
// an agent sends them: data requests dominate.
#include "request_corpus.h"

// Built once on the first call; every later call returns the same vector, so the parsing benchmark
// can index it alongside its copied buffers. Of its 16 lines, 9 are data requests, 3 start
// requests, 2 stop requests, 1 a task and 1 a shutdown, covering every element name the readers
// dispatch on.
const std::vector<std::string>& requestCorpus() {
  // The Packet_References start line carries named entities and decimal and hex character
  // references, so both parsers must decode them to the same text. The later start and data lines
  // exercise subnode on the outer element.
  static const std::vector<std::string> lines = {
      R"(<startRequestInfo requestStartedID="s17" ag="Epoch"><requestInfo name="FAMUUID" value="3f2a9c1e5b7d4e8fa0c6b2d19e4f7a35" op="=" logOp="AND"/><requestInfo name="REPUUID" value="rep-0007" op="="/></startRequestInfo>)",
      R"(<dataRequest id="1001" requestStartedID="s17"><attrGroup name="Epoch"/></dataRequest>)",
      R"(<dataRequest id="1002" requestStartedID="s17"><attrGroup name="Epoch"/></dataRequest>)",
      R"(<dataRequest id="1003" requestStartedID="s17"><attrGroup name="Epoch"/></dataRequest>)",
      R"(<startRequestInfo requestStartedID="s18" ag="Packet_References"><requestInfo name="CONCAT" value="pool03;segment-000123;owner=&quot;ops&quot; &amp; backup" op="=" logOp="AND"/><requestInfo name="FILTER" value="size &gt; 1048576 &amp;&amp; age &lt; 30d" op="&lt;" logOp="OR"/><requestInfo name="NOTE" value="caf&#101; &#x41;rchive &#38; more"/></startRequestInfo>)",
      R"(<dataRequest id="1004" requestStartedID="s18"><attrGroup name="Packet_References"/></dataRequest>)",
      R"(<dataRequest id="1005" requestStartedID="s19" subnode="node-07"><attrGroup name="Epoch_All"/></dataRequest>)",
      R"(<dataRequest id="1006" requestStartedID="s17"><attrGroup name="Epoch"/></dataRequest>)",
      R"(<stopRequestInfo requestStartedID="s17" ag="Epoch"/>)",
      R"(<taskRequest id="t42"><task command="refresh &quot;global_monitor&quot; --all"/></taskRequest>)",
      R"(<dataRequest id="1007" requestStartedID="s18"><attrGroup name="Packet_References"/></dataRequest>)",
      R"(<startRequestInfo requestStartedID="s20" ag="Epoch_All" subnode="node-07"><requestInfo name="SCOPE" value="all" op="="/><requestInfo name="SINCE" value="2024-05-17T10:22:33Z" op="&gt;=" logOp="AND"/></startRequestInfo>)",
      R"(<dataRequest id="1008" requestStartedID="s20" subnode="node-07"><attrGroup name="Epoch_All"/></dataRequest>)",
      R"(<dataRequest id="1009" requestStartedID="s17"><attrGroup name="Epoch"/></dataRequest>)",
      R"(<stopRequestInfo requestStartedID="s18" ag="Packet_References" shuttingDown="TRUE"/>)",
      R"(<shutdown/>)",
  };
  // A reference to the static vector, valid for the whole program.
  return lines;
}
