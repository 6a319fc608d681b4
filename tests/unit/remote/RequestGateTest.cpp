// The child's gate for the window's requests: each request in its turn is taken; a malformed or
// unknown line, a path, an option or an environment smuggled into a request, an over-long line and
// an answer to a question never asked are refused with a reason, and the refusal ends the child.
#include <gtest/gtest.h>

#include <string>

#include "remote/RequestGate.h"

namespace tindra::remote {
namespace {

TEST(RequestGate, EachRequestOnItsTurnRoundTrips) {
    const WindowRequest requests[] = {ScanRequest{},      SelectRequest{0}, SelectRequest{MaxListPositions - 1},
                                      RevisionClickRequest{}, UpdateRequest{},  ExitRequest{}};
    for (const WindowRequest& request : requests) {
        RequestGate gate;
        gate.awaitRequest();
        const std::string line = encodeRequest(request);
        EXPECT_LE(line.size(), MaxRequestLine);
        EXPECT_EQ(gate.take(line), (std::variant<WindowRequest, Refusal>(request))) << line;
    }
    const struct {
        QuestionId question;
        MessageButtons buttons;
        MessageAnswer answer;
    } answers[] = {
        {QuestionId::Notice, MessageButtons::Ok, MessageAnswer::Ok},
        {QuestionId::Administrator, MessageButtons::YesNo, MessageAnswer::Yes},
        {QuestionId::OlderImage, MessageButtons::YesNo, MessageAnswer::No},
        {QuestionId::SameImage, MessageButtons::YesNo, MessageAnswer::Yes},
        {QuestionId::Restart, MessageButtons::YesNo, MessageAnswer::No},
    };
    for (const auto& row : answers) {
        RequestGate gate;
        gate.awaitAnswer(row.question, row.buttons);
        const WindowRequest answer = AnswerRequest{row.question, row.answer};
        EXPECT_EQ(gate.take(encodeRequest(answer)), (std::variant<WindowRequest, Refusal>(answer)))
            << encodeRequest(answer);
    }
    EXPECT_EQ(encodeRequest(AnswerRequest{QuestionId::OlderImage, MessageAnswer::Yes}), "answer older-image yes");
    EXPECT_EQ(encodeRequest(RevisionClickRequest{}), "revision-click");
}

TEST(RequestGate, LinesThatAreNoRequestOfTheProtocolAreRefused) {
    const std::string lines[] = {
        // Malformed.
        "", " ", "scan ", " scan", "up  date", "scan\r", "scan\t", std::string("scan\0", 5), "\x1b[Ascan",
        "sc\xc3\xa1n", "Scan", "SCAN",
        // Unknown requests.
        "flash", "reboot", "load", "layer", "help", "quit", "answer", "select",
        // Arguments where there are none, or not from their sets.
        "scan now", "update 0:1", "exit 0", "select", "select -1", "select 01", "select 64", "select 1 2",
        "select 0x1", "answer notice", "answer notice ok ok", "answer delete yes", "answer notice maybe",
        "answer NOTICE ok", "answer older-image YES", "revision-click 5", "revision-click unlock", "revision-click =KA31",
        "revision-clicks", "revision", "Revision-click",
        // A path, an option, an environment or a layer smuggled in.
        "update /tmp/firmware.bin", "scan /dev/sg0", "update --allow-older", "scan --layer=/tmp/evil.so",
        "update -y", "answer restart yes --force", "exit;rm -rf /", "update LD_PRELOAD=/tmp/x.so",
        "scan TINDRA_UI=qt", "select ../../etc/passwd", "answer ./restart yes", "update\nscan",
        "revision-click /tmp/firmware.bin", "revision-click --revision=KA99",
        // Longer than a request may be.
        "scan" + std::string(MaxRequestLine, ' '), "update " + std::string(MaxRequestLine, 'a'),
    };
    for (const std::string& line : lines) {
        RequestGate gate;
        gate.awaitRequest();
        const auto taken = gate.take(line);
        ASSERT_TRUE(std::holds_alternative<Refusal>(taken)) << '"' << line << '"';
        const std::string reason = std::get<Refusal>(taken).reason;
        EXPECT_FALSE(reason.empty());
        // The reason names the fault and never echoes the window's bytes to a terminal.
        if (line.size() > 6) {
            EXPECT_EQ(reason.find(line), std::string::npos) << reason;
        }
    }
}

TEST(RequestGate, AnAnswerIsTakenOnlyForTheOneOpenQuestionWithAButtonItOffered) {
    const auto refused = [](RequestGate& gate, const std::string& line) {
        return std::holds_alternative<Refusal>(gate.take(line));
    };
    {
        RequestGate gate;  // nothing asked yet, nothing awaited
        EXPECT_TRUE(refused(gate, "answer administrator yes"));
    }
    {
        RequestGate gate;
        gate.awaitRequest();  // waiting for a request, no question open
        const auto taken = gate.take("answer restart yes");
        ASSERT_TRUE(std::holds_alternative<Refusal>(taken));
        EXPECT_EQ(std::get<Refusal>(taken).reason, "an answer to a question that was not asked");
        EXPECT_EQ(refusalMessage(std::get<Refusal>(taken)),
                  "tindra-helper: the window sent an answer to a question that was not asked; nothing more is done.\n");
    }
    {
        RequestGate gate;
        gate.awaitAnswer(QuestionId::SameImage, MessageButtons::YesNo);
        EXPECT_TRUE(refused(gate, "answer older-image yes"));  // another question
    }
    {
        RequestGate gate;
        gate.awaitAnswer(QuestionId::Notice, MessageButtons::Ok);
        EXPECT_TRUE(refused(gate, "answer notice yes"));  // a button the box did not offer
    }
    {
        RequestGate gate;
        gate.awaitAnswer(QuestionId::Restart, MessageButtons::YesNo);
        EXPECT_TRUE(refused(gate, "answer restart ok"));
    }
    {
        RequestGate gate;
        gate.awaitAnswer(QuestionId::Restart, MessageButtons::YesNo);
        EXPECT_TRUE(refused(gate, "update"));  // a request while a question is open
    }
    {
        RequestGate gate;
        gate.awaitAnswer(QuestionId::Administrator, MessageButtons::YesNo);
        EXPECT_TRUE(refused(gate, "revision-click"));  // a click is no answer
    }
    {
        // An answer closes its question: the same answer again is one to a question not asked.
        RequestGate gate;
        gate.awaitAnswer(QuestionId::Administrator, MessageButtons::YesNo);
        EXPECT_FALSE(refused(gate, "answer administrator yes"));
        EXPECT_TRUE(refused(gate, "answer administrator yes"));
    }
    {
        // One request per turn: a second line before the child waits again is refused.
        RequestGate gate;
        gate.awaitRequest();
        EXPECT_FALSE(refused(gate, "scan"));
        EXPECT_TRUE(refused(gate, "scan"));
        gate.awaitRequest();
        EXPECT_FALSE(refused(gate, "update"));
    }
    {
        // A new question replaces nothing but the turn: an answer to the earlier one is refused.
        RequestGate gate;
        gate.awaitAnswer(QuestionId::OlderImage, MessageButtons::YesNo);
        EXPECT_FALSE(refused(gate, "answer older-image yes"));
        gate.awaitAnswer(QuestionId::Restart, MessageButtons::YesNo);
        EXPECT_TRUE(refused(gate, "answer older-image yes"));
    }
}

TEST(RequestGate, AnOverLongLineIsRefusedAndEndsTheTurn) {
    RequestGate gate;
    gate.awaitRequest();
    EXPECT_EQ(gate.overLongLine().reason, "a request longer than the protocol allows");
    EXPECT_TRUE(std::holds_alternative<Refusal>(gate.take("scan")));
}

}  // namespace
}  // namespace tindra::remote
