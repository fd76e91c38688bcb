#pragma once
// A platform object for the command and launch tests: a fixed installation answer, the real allow-list in front
// of a recording browser, and a log of every operation in the order it was called.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser_port.hpp"
#include "platform/official_pages.hpp"
#include "platform/platform_service.hpp"

namespace qel::test {

struct PlatformLog {
    std::vector<std::string> events;   // "detect", "open", "start_player", "start_executable"
    std::vector<std::string> opened;   // addresses the browser was handed
    int detect_calls() const {
        int count = 0;
        for (const auto& event : events) count += event == "detect";
        return count;
    }
};

// Records what it is asked to open; answers `succeed`.
class RecordingBrowser final : public platform::BrowserPort {
public:
    RecordingBrowser(std::shared_ptr<PlatformLog> log, bool succeed) : log_(std::move(log)), succeed_(succeed) {}
    bool open_address(std::string_view address) noexcept override {
        log_->opened.emplace_back(address);
        return succeed_;
    }

private:
    std::shared_ptr<PlatformLog> log_;
    bool succeed_;
};

class FakePlatform final : public platform::PlatformService {
public:
    explicit FakePlatform(platform::InstallationStatus status,
                          std::shared_ptr<PlatformLog> log = std::make_shared<PlatformLog>(), bool browser_opens = true)
        : status_(std::move(status)), log_(log), browser_(std::move(log), browser_opens) {}

    platform::InstallationStatus detect_installation() override {
        log_->events.emplace_back("detect");
        return status_;
    }
    Status open_official_page(std::string_view address) override {
        log_->events.emplace_back("open");
        return platform::open_allowed_address(&browser_, address);
    }
    Result<bool> start_installed_player() override {
        log_->events.emplace_back("start_player");
        return false;
    }
    Result<platform::ChildProcess> start_verified_executable(const std::filesystem::path&) override {
        log_->events.emplace_back("start_executable");
        return fail("OFFICIAL_SIGNATURE_INVALID");
    }

    const std::shared_ptr<PlatformLog>& log() const { return log_; }

private:
    platform::InstallationStatus status_;
    std::shared_ptr<PlatformLog> log_;
    RecordingBrowser browser_;
};

}  // namespace qel::test
