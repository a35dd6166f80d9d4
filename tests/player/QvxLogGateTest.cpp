#include <gtest/gtest.h>

#include "player/QvxLogGate.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{

class QvxLogGateTest : public KernelTest
{
};

// Past the cap, errors and warnings are held back and counted, but the line saying why
// scripts stopped always reaches the host, so a flood of errors cannot hide it.
TEST_F(QvxLogGateTest, StopLinesPassTheCapAndOthersAreCounted)
{
    CapturingLog* host = new CapturingLog;
    QvxLogGate* gate = new QvxLogGate;
    gate->SetTarget(host);
    gate->SetErrorsPerFrame(2);
    for (int i = 0; i < 4; ++i)
        QvxLogState::LogScriptError(gate, "script error %d\n", i);
    QvxLogState::LogError(gate, "Error: Script time limit reached; scripts stopped.\n");
    QvxLogState::LogScriptError(gate, "Error: Script value stack limit reached; scripts stopped.\n");
    QvxLogState::Log(gate, kQvxLogTrace, "trace\n");
    gate->EndFrame();
    QvxLogState::LogScriptError(gate, "script error %d\n", 9);

    std::vector<std::string> lines;
    for (const CapturingLog::Entry& e : host->entries)
        lines.push_back(e.text);
    const std::vector<std::string> expected = {
        "script error 0\n",
        "script error 1\n",
        "Error: Script time limit reached; scripts stopped.\n",
        "Error: Script value stack limit reached; scripts stopped.\n",
        "trace\n",
        "Error: Too many errors in one frame; 2 more were not logged.\n",
        "script error 9\n",
    };
    EXPECT_EQ(lines, expected);
    gate->Release();
    host->Release();
}

} // namespace
