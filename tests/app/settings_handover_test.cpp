/*
 * Checks how apply_settings_to_workers hands new settings to the workers: it replaces the shared
 * preferences, then the whole settings copy, and last sends a Wake. The manual runtime runs no
 * workers, so the test holds the receiving end of the wake channel and can count what arrives.
 * Poisoned members and a closed channel must not stop the remaining steps, and the order is shown
 * by holding a lock while the hand-over runs on another thread.
 */
#include "app/commands/settings/settings_handover.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/runtime_helpers.hpp"
#include "app/workers/runtime_snapshot.hpp"

namespace qel::app {
namespace {

// Differs from the defaults in the preferences and also fills both lists, so that a copy of the
// preferences alone would be noticed.
domain::Settings changed_settings() {
    auto settings = domain::default_settings();
    settings.locale = domain::Locale::en_US;
    settings.theme = domain::Theme::light;
    settings.reducedMotion = true;
    settings.discord = {true, "987654321098765432"};
    settings.tools.keyviewer.keys = {0x57, 0x41, 0x53, 0x44};
    settings.tools.profiles = {{"42", "main"}, {"43", "alt"}};
    return settings;
}

// Returns a copy, so the lock is free again as soon as the call ends. A poisoned lock is recorded
// as a failure and gives default-constructed settings instead.
domain::Settings workers_copy(RuntimeShared& shared) {
    auto guard = shared.settings.lock();
    EXPECT_TRUE(guard.has_value());
    return guard ? **guard : domain::Settings{};
}

domain::Preferences workers_preferences(RuntimeShared& shared) {
    auto guard = shared.preferences.lock();
    EXPECT_TRUE(guard.has_value());
    return guard ? **guard : domain::Preferences{};
}

TEST(ApplySettingsToWorkers, ReplacesPreferencesAndTheWholeCopyThenSendsOneWake) {
    auto manual = test::make_manual_runtime();
    const auto settings = changed_settings();
    apply_settings_to_workers(*manual.runtime, settings);

    auto& shared = *manual.runtime->shared;
    EXPECT_EQ(workers_copy(shared), settings) << "lists included";
    EXPECT_EQ(workers_preferences(shared), domain::preferences_of(settings));
    EXPECT_EQ(manual.wake.try_recv().value(), WorkerSignal::Wake);
    // The error must be empty and not a closed channel: the runtime still holds the sending end.
    EXPECT_EQ(manual.wake.try_recv().error(), support::RecvError::empty) << "exactly one Wake";

    // The snapshot the page reads carries the new preferences.
    const auto snapshot = read_runtime_snapshot(*manual.runtime);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_NE(serialize_runtime_snapshot(*snapshot)
                  .find(R"("preferences":{"locale":"en-US","theme":"light","reducedMotion":true}})"),
              std::string::npos);
}

TEST(ApplySettingsToWorkers, APoisonedMemberIsSkippedAndTheRestStillRuns) {
    // One round for each member, with the other left usable to show that its step still ran.
    for (const bool poison_preferences : {true, false}) {
        SCOPED_TRACE(poison_preferences ? "preferences poisoned" : "settings poisoned");
        auto manual = test::make_manual_runtime();
        auto& shared = *manual.runtime->shared;
        if (poison_preferences) {
            test::poison(shared.preferences);
        } else {
            test::poison(shared.settings);
        }
        const auto settings = changed_settings();
        apply_settings_to_workers(*manual.runtime, settings);

        if (poison_preferences) {
            // The hand-over leaves the poison in place; it neither clears the lock nor reports the
            // skipped step to the caller.
            EXPECT_TRUE(shared.preferences.is_poisoned());
            EXPECT_EQ(workers_copy(shared), settings);
        } else {
            EXPECT_TRUE(shared.settings.is_poisoned());
            EXPECT_EQ(workers_preferences(shared), domain::preferences_of(settings));
        }
        EXPECT_TRUE(test::can_lock_from_another_thread(shared.preferences));
        EXPECT_TRUE(test::can_lock_from_another_thread(shared.settings));
        // The Wake goes out even when one of the two members could not be replaced.
        EXPECT_EQ(manual.wake.try_recv().value(), WorkerSignal::Wake);
        EXPECT_EQ(manual.wake.try_recv().error(), support::RecvError::empty);
    }
}

TEST(ApplySettingsToWorkers, AnEndedDiscordWorkerIsNoFailure) {
    auto manual = test::make_manual_runtime();
    { auto gone = std::move(manual.wake); }
    const auto settings = changed_settings();
    // The receiver was destroyed just above, so the Wake has nowhere to go. The call must still
    // return normally with the copy already replaced.
    apply_settings_to_workers(*manual.runtime, settings);
    EXPECT_EQ(workers_copy(*manual.runtime->shared), settings);
}

TEST(ApplySettingsToWorkers, TheWakeArrivesOnlyAfterTheCopyIsInPlace) {
    // A worker holding its settings copy keeps the hand-over waiting at the last step: the preferences are
    // replaced by then, and no Wake may be out yet, or the woken worker would find its old copy.
    auto manual = test::make_manual_runtime();
    auto& shared = *manual.runtime->shared;
    auto held = shared.settings.lock();
    ASSERT_TRUE(held);
    auto handover = std::async(std::launch::async, [&] { apply_settings_to_workers(*manual.runtime, changed_settings()); });
    // Seeing the new locale proves that the other thread has passed the preferences step, so the
    // checks below do not merely run before it has begun.
    ASSERT_TRUE(test::eventually([&] { return workers_preferences(shared).locale == domain::Locale::en_US; }));
    EXPECT_EQ(manual.wake.try_recv().error(), support::RecvError::empty) << "woken before its copy was replaced";
    // A short wait is enough: as long as the settings lock is held here, the call cannot finish.
    EXPECT_EQ(handover.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);

    { auto release = std::move(*held); }
    ASSERT_EQ(handover.wait_for(test::long_wait), std::future_status::ready);
    // Receives with a time limit, and the copy is read only after the Wake, as a woken worker
    // would do it.
    EXPECT_EQ(manual.wake.recv_for(test::long_wait).value(), WorkerSignal::Wake);
    EXPECT_EQ(workers_copy(shared).discord.clientId, "987654321098765432");
}

}  // namespace
}  // namespace qel::app
