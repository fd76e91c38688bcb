// The one answer per page call and its envelope.

#include <gtest/gtest.h>

#include "shell/fake_shell.hpp"
#include "shell/responder.hpp"

namespace qel::shell {
namespace {

// The responder owns its sink, so the sink writes into a vector owned by the test. The envelopes
// can then still be read after responder and sink are gone, and the vector must outlive both.
class RecordingSink final : public ReplySink {
public:
    explicit RecordingSink(std::vector<std::string>& out) : out_(out) {}
    void deliver(std::string envelope) override { out_.push_back(std::move(envelope)); }

private:
    std::vector<std::string>& out_;
};

TEST(Responder, WritesOneEnvelopePerAnswerForm) {
    struct Case {
        const char* name;
        std::function<void(Responder&)> answer;
        const char* envelope;
    };
    // The name "c" given to the responder appears in the two messages it words itself: for a
    // result such as "{} {}", which is two JSON values, and for a command that never answered.
    const Case cases[] = {
        {"value", [](Responder& r) { r.resolve(R"({"a":[1,2]})"); }, R"({"ok":true,"value":{"a":[1,2]}})"},
        {"null", [](Responder& r) { r.resolve("null"); }, R"({"ok":true,"value":null})"},
        {"string", [](Responder& r) { r.resolve(R"("applied")"); }, R"({"ok":true,"value":"applied"})"},
        {"app error", [](Responder& r) { r.reject(new_app_error("SKY_BUSY")); },
         R"({"ok":false,"error":{"code":"SKY_BUSY"}})"},
        {"app error with details",
         [](Responder& r) { r.reject(app_error_with_reason(new_app_error("X"), "WHY")); },
         R"({"ok":false,"error":{"code":"X","details":{"reason":"WHY"}}})"},
        {"plain text", [](Responder& r) { r.reject_text("Command x not allowed by ACL"); },
         R"({"ok":false,"error":"Command x not allowed by ACL"})"},
        {"text needing escapes", [](Responder& r) { r.reject_text("a\"b\\c\n"); },
         R"({"ok":false,"error":"a\"b\\c\n"})"},
        {"not one JSON value", [](Responder& r) { r.resolve("{} {}"); },
         R"({"ok":false,"error":"Command c produced an invalid result"})"},
        {"no answer", [](Responder&) {}, R"({"ok":false,"error":"Command c ended without an answer"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> out;
        {
            // The inner block destroys the responder before the check, because the "no answer"
            // envelope is written only when an unanswered responder goes away.
            Responder responder(std::make_unique<RecordingSink>(out), "c");
            c.answer(responder);
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.envelope);
    }
}

TEST(Responder, AnswersOnceEvenWhenMovedAndAnsweredAgain) {
    std::vector<std::string> out;
    {
        Responder first(std::make_unique<RecordingSink>(out), "c");
        // Both objects are destroyed at the end of the block. The single envelope expected below
        // therefore also shows that neither destructor adds a "no answer" envelope.
        Responder second = std::move(first);
        second.resolve("1");
        second.resolve("2");
        second.reject_text("late");
        first.resolve("3");  // moved from: nothing to answer
        EXPECT_TRUE(second.answered());
    }
    EXPECT_EQ(out, std::vector<std::string>{R"({"ok":true,"value":1})"});
}

TEST(Responder, AnAnswerFromAnotherThreadReachesThePage) {
    ShellHandlers handlers;
    std::thread worker;
    handlers.command = [&](Shell&, Invocation, Responder r) {
        // The handler returns while the command is still unanswered; moving the responder into the
        // thread keeps it alive until resolve runs there.
        worker = std::thread([r = std::move(r)]() mutable { r.resolve(R"({"late":true})"); });
    };
    FakeShell shell(config::build_app_context({}), handlers, "/tmp/unused");
    const auto immediate = shell.invoke("main", "skybox_change", R"({"restore":false})");
    // Joining first guarantees that the answer has been delivered before the replies are read. A
    // thread still joinable at its destruction would also end the whole test program.
    worker.join();
    const auto replies = shell.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].value, nlohmann::json::parse(R"({"late":true})"));
    (void)immediate;
}

TEST(PageReply, ReadsEnvelopesAsTheBridgeScriptDoes) {
    EXPECT_TRUE(page_reply_from_envelope(R"({"ok":true,"value":null})").ok);
    EXPECT_EQ(page_reply_from_envelope(R"({"ok":false,"error":{"code":"X"}})").value,
              nlohmann::json::parse(R"({"code":"X"})"));
    EXPECT_FALSE(page_reply_from_envelope("garbage").ok);
    // A success envelope must carry a value, even if it is null as in the first case; without the
    // key it is read as a failure.
    EXPECT_FALSE(page_reply_from_envelope(R"({"ok":true})").ok);
}

}  // namespace
}  // namespace qel::shell
