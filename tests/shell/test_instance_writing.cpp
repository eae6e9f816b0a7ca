// What this program answers the disc tools that ask, through its socket,
// whether it writes a disc: its burn sessions say so, at every stage of a
// burn and whether a window shows it or not; no window's caption counts.
#include "engine/BurnSession.h"
#include "guibase/InstanceServer.h"
#include "platform/InstanceLink.h"
#include "shell/Form.h"
#include "shell/ShellHelpers.h"
#include "support/Fixture.h"
#include "support/ScriptedBurner.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>

using engine::BurnSession;

namespace {

class CaptionedWindow : public Form {
public:
    explicit CaptionedWindow(const QString& caption)
        : Form(QStringLiteral("CaptionedWindow"))
    {
        setWindowTitle(caption);
    }
};

} // namespace

class InstanceWriting : public CorvaneTest {
protected:
    void TearDown() override
    {
        m_server.reset();
        CorvaneTest::TearDown();
    }

    // Asked as a disc tool asks, from a thread of its own while this one
    // goes on with its events.
    bool askWriting()
    {
        auto f = std::async(std::launch::async,
                            [path = m_server->socketPath()] { return platform::instances::writing(path, 10000); });
        EXPECT_TRUE(waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return f.get();
    }

    std::unique_ptr<platform::InstanceServer> m_server;
};

TEST_F(InstanceWriting, TheProgramWritesWhileABurnSessionOfItsOwnSaysSo)
{
    m_server = std::make_unique<platform::InstanceServer>();
    ASSERT_TRUE(instance::serve(*m_server));
    ScriptedBurner burner;
    burner.SelectDevice(0);
    std::unique_ptr<BurnSession> test;   // the writer configuration's
    std::unique_ptr<BurnSession> writer; // the writer of a run's set
    const struct {
        const char* what;
        std::function<void()> step;
        bool writing;
    } steps[] = {
        {"no burn, no window", [] {}, false},
        {"a hidden window captioned as the writer, no burn",
         [] {
             forms::registerForm(QStringLiteral("CaptionedWindow"), [] {
                 return new CaptionedWindow(QStringLiteral("  Backup Disk 1 of 2 - Dated 01/02/2024"));
             });
             ASSERT_TRUE(forms::load(QStringLiteral("CaptionedWindow")));
         },
         false},
        {"the writer configuration open, no test burn",
         [&] { test = std::make_unique<BurnSession>(burner, BurnSession::Span::OneBurn); }, false},
        {"its test burn prepared", [&] { test->prepare(); }, true},
        {"its test burn ended", [&] { test->end(); }, false},
        {"the writer of a run's set loaded, hidden while it composes",
         [&] { writer = std::make_unique<BurnSession>(burner, BurnSession::Span::WholeLife); }, true},
        {"the writer between two discs", [&] { writer->end(); }, true},
        {"the writer gone", [&] { writer.reset(); }, false},
        {"the writer configuration gone", [&] { test.reset(); }, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_NO_FATAL_FAILURE(s.step());
        EXPECT_EQ(askWriting(), s.writing);
    }
    // Nor are the captions of its windows told to anybody: no program
    // decides from them.
    auto f = std::async(std::launch::async, [path = m_server->socketPath()] {
        return platform::instances::ask(path, QStringLiteral("CAPTIONS"), 10000);
    });
    ASSERT_TRUE(waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(f.get(), QStringList{QStringLiteral("UNKNOWN")});
}
