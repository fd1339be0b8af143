// SPDX-License-Identifier: Apache-2.0
// The request lines that the simulator sends, in the agent's vocabulary as
// the provider's request handler reads it. Each line ends with its line
// feed; attribute values are escaped, so any text can travel in them.
#ifndef KV_TOOLS_AGENT_SIM_AGENT_REQUESTS_H
#define KV_TOOLS_AGENT_SIM_AGENT_REQUESTS_H

#include <string>
#include <vector>

#include "sim_command.h"

// The value with "&", "<", ">", the double quote, the apostrophe and the
// line feed written as references.
std::string escapeAttribute(const std::string& value);

// <startRequestInfo requestStartedID=".." ag=".."><requestInfo name=".." value=".."/>...</startRequestInfo>
std::string startRequestLine(const std::string& startedId, const std::string& group,
                             const std::vector<RequestItem>& items);
// <stopRequestInfo requestStartedID=".." ag=".."/>
std::string stopRequestLine(const std::string& startedId, const std::string& group);
// <dataRequest id=".." requestStartedID=".."><attrGroup name=".."/></dataRequest>; the
// requestStartedID attribute only when `startedId` is not empty.
std::string dataRequestLine(const std::string& id, const std::string& startedId, const std::string& group);
// <taskRequest id=".."><task command=".."/></taskRequest>
std::string taskRequestLine(const std::string& id, const std::string& command);
// <shutdown/>
std::string shutdownLine();

#endif  // KV_TOOLS_AGENT_SIM_AGENT_REQUESTS_H
