// The command record of whole runs against the emulated drives: request for request the same as
// the drive's own trace (address, command block, direction, length, status, sense, how long it
// took, and which data went out), every message box with its answer, and the exit status.
#include <algorithm>
#include <cstdlib>

#include "ScenarioFixture.h"
#include "support/JsonLine.h"

namespace tindra::scenarios {
namespace {

using test::JsonObject;

constexpr char RecordPath[] = "C:\\Tindra\\record.jsonl";

class Record : public Scenario {
protected:
    Record() { system.environment["TINDRA_LOG"] = RecordPath; }

    std::vector<JsonObject> lines() const { return test::parseJsonLines(system.files.at(RecordPath)); }
    std::vector<JsonObject> linesOf(const std::string& event) const {
        std::vector<JsonObject> found;
        for (const auto& line : lines()) {
            if (line.count("event") && line.at("event") == event) found.push_back(line);
        }
        return found;
    }

    static std::string senseOf(const JsonObject& line) {
        // Fixed-format sense bytes: the key in byte 2, ASC and ASCQ in bytes 12 and 13.
        if (!line.count("sense")) return "";
        const std::string& sense = line.at("sense");
        std::vector<unsigned> bytes;
        for (std::size_t at = 0; at < sense.size(); at += 3) {
            bytes.push_back(static_cast<unsigned>(std::strtoul(sense.substr(at, 2).c_str(), nullptr, 16)));
        }
        if (bytes.size() < 14) return "short";
        char text[16];
        std::snprintf(text, sizeof text, "%02X/%02X/%02X", bytes[2] & 0x0Fu, bytes[12], bytes[13]);
        return text;
    }

    // Every request line against the trace entry of the same position (discovery's own requests
    // are no drive commands and are left out of both).
    void expectRecordMatchesTrace() {
        std::vector<sim::TraceEntry> trace;
        for (const auto& entry : emulator->trace()) {
            if (entry.request == aspi::SC_EXEC_SCSI_CMD || entry.request == aspi::SC_GETSET_TIMEOUTS) trace.push_back(entry);
        }
        std::vector<JsonObject> requests;
        for (const auto& line : lines()) {
            if (line.at("event") == "request" || line.at("event") == "timeout") requests.push_back(line);
        }
        ASSERT_EQ(requests.size(), trace.size());
        std::map<std::string, std::string> digestOfData;  // trace hash -> record digest
        for (std::size_t i = 0; i < trace.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i));
            const auto& line = requests[i];
            const auto& entry = trace[i];
            EXPECT_EQ(line.at("drive"), std::to_string(entry.adapter) + ":" + std::to_string(entry.target));
            EXPECT_EQ(line.at("status"), std::to_string(entry.status));
            const std::uint64_t took = std::stoull(line.at("ms"));
            if (entry.request == aspi::SC_GETSET_TIMEOUTS) {
                EXPECT_EQ(line.at("event"), "timeout");
                EXPECT_EQ(line.at("half_seconds"), std::to_string(entry.timeout));
                continue;
            }
            EXPECT_EQ(line.at("cdb"), entry.cdbHex());
            EXPECT_EQ(line.at("length"), std::to_string(entry.length));
            const char* direction = entry.direction == aspi::SRB_DIR_IN ? "in" : entry.direction == aspi::SRB_DIR_OUT ? "out" : "none";
            EXPECT_EQ(line.at("direction"), direction);
            EXPECT_EQ(senseOf(line), entry.sense ? sim::senseText(*entry.sense) : "");
            const std::uint64_t drivesTime = entry.completedMs - entry.receivedMs;
            if (line.at("path") == "long") {
                // The window waits in one-second slices and sees the end at the next slice.
                EXPECT_GE(took, drivesTime);
                EXPECT_LT(took, drivesTime + 1000);
            } else {
                EXPECT_EQ(took, drivesTime);
            }
            // The same data out gives the same digest, other data another one.
            EXPECT_EQ(line.count("data") == 1, !entry.dataSha256.empty());
            if (!entry.dataSha256.empty()) {
                auto [known, added] = digestOfData.emplace(entry.dataSha256, line.at("data"));
                EXPECT_EQ(known->second, line.at("data"));
                if (added) {
                    EXPECT_EQ(std::count_if(digestOfData.begin(), digestOfData.end(),
                                            [&](const auto& pair) { return pair.second == line.at("data"); }),
                              1);
                }
            }
        }
    }

    // Every message box in order, with its answer.
    void expectMessagesRecorded(const std::vector<std::string>& answers) {
        const auto recorded = linesOf("message");
        ASSERT_EQ(recorded.size(), ui.messages.size());
        ASSERT_EQ(answers.size(), ui.messages.size());
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(recorded[i].at("text"), ui.messages[i].text);
            EXPECT_EQ(recorded[i].at("caption"), ui.messages[i].caption.value_or("null"));
            EXPECT_EQ(recorded[i].at("answer"), answers[i]);
        }
    }

    void expectWholeRecordShape() {
        const auto all = lines();
        ASSERT_GE(all.size(), 2u);
        for (const auto& line : all) ASSERT_FALSE(line.empty()) << "a line that is no flat JSON object";
        EXPECT_EQ(all.front().at("event"), "start");
        EXPECT_EQ(all.back().at("event"), "end");
        EXPECT_EQ(all.back().at("exit_status"), std::to_string(exitStatus));
        // Every line went out to the file when it was written.
        EXPECT_EQ(system.flushed.at(RecordPath), system.files.at(RecordPath).size());
    }
};

TEST_F(Record, WholeSuccessfulUpdate) {
    useFamily("C");
    addDrive(0);
    addDrive(3).reloadMs = 0;
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(driveState(0).revision, set.profile.revision);
    expectWholeRecordShape();
    expectRecordMatchesTrace();
    expectMessagesRecorded({"yes", "no"});
    // Both drives, each with its commits on the long path.
    const auto requests = linesOf("request");
    for (const char* drive : {"0:0", "0:3"}) {
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const JsonObject& line) {
            return line.at("drive") == drive && line.at("path") == "long" && line.at("cdb").rfind("F3 0F 80", 0) == 0;
        })) << drive;
    }
}

TEST_F(Record, Error972Run) {
    useFamily("A");
    addDrive(0).faults.push_back(faultOn(sim::FaultKind::CommitFails));
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(messageTexts().back(), MessageError972);
    expectWholeRecordShape();
    expectRecordMatchesTrace();
    expectMessagesRecorded({"yes", "ok"});
    const auto requests = linesOf("request");
    const auto commit = std::find_if(requests.begin(), requests.end(),
                                     [](const JsonObject& line) { return line.at("cdb").rfind("F3 0F 80", 0) == 0; });
    ASSERT_NE(commit, requests.end());
    EXPECT_NE(commit->at("status"), "1");
}

TEST_F(Record, TimeOutBoxFollowsItsCommit) {
    useFamily("A");
    sim::Fault slow = faultOn(sim::FaultKind::CommitSlow);
    slow.durationMs = 70000;
    addDrive(0).faults.push_back(slow);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    run();
    expectWholeRecordShape();
    expectRecordMatchesTrace();
    const auto all = lines();
    const auto timeOut = std::find_if(all.begin(), all.end(), [](const JsonObject& line) {
        return line.at("event") == "message" && line.at("text") == MessageTimeOut;
    });
    ASSERT_NE(timeOut, all.begin());
    ASSERT_NE(timeOut, all.end());
    EXPECT_EQ(std::prev(timeOut)->at("cdb").substr(0, 8), "F3 0F 80");
    EXPECT_EQ(timeOut->at("caption"), TimeOutCaption);
}

// Appending: a second run adds its own lines after the first run's end line.
TEST_F(Record, AppendsToWhatIsThere) {
    system.files[RecordPath] = "{\"event\":\"end\",\"exit_status\":0}\n";
    useFamily("A");
    addDrive(0);
    run(false);
    const auto all = lines();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].at("event"), "end");
    EXPECT_EQ(all[1].at("event"), "start");
    EXPECT_EQ(all.back().at("event"), "end");
}

// The record observes: unset, empty or unopenable, the run is the same as with a record.
struct Outcome {
    int exitStatus;
    Strings messages;
    Strings commands;
    std::map<std::string, std::string> files;
};

Outcome runWith(const std::optional<std::string>& variable, bool unopenable) {
    struct OneRun : Scenario {
        void TestBody() override {}
    } s;
    s.useFamily("A");
    s.addDrive(0);
    s.ui.answer(MessageAnswer::Yes);
    s.ui.answer(MessageAnswer::No);
    if (variable) s.system.environment["TINDRA_LOG"] = *variable;
    if (unopenable) s.system.unopenable.insert(RecordPath);
    const int status = s.run();
    auto files = s.system.files;
    files.erase(RecordPath);
    return {status, s.messageTexts(), s.commands(0), files};
}

TEST(RecordObserves, RunIsTheSameWithoutARecord) {
    const Outcome recorded = runWith(std::string(RecordPath), false);
    for (const auto& [name, variable, unopenable] :
         {std::tuple{"unset", std::optional<std::string>(), false}, std::tuple{"empty", std::optional<std::string>(""), false},
          std::tuple{"unopenable", std::optional<std::string>(RecordPath), true}}) {
        SCOPED_TRACE(name);
        const Outcome plain = runWith(variable, unopenable);
        EXPECT_EQ(plain.exitStatus, recorded.exitStatus);
        EXPECT_EQ(plain.messages, recorded.messages);
        EXPECT_EQ(plain.commands, recorded.commands);
        EXPECT_EQ(plain.files, recorded.files);
    }
}

}  // namespace
}  // namespace tindra::scenarios
