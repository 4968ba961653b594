// The LD_PRELOAD fault shim (cli_fault_shim.cpp) for the programs a test starts.
#pragma once
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace dwgtest {

// Environment of the runs started while it lives: the fault shim preloaded with its settings.
class Preload {
public:
    explicit Preload(const std::map<std::string, std::string>& settings) {
        set("LD_PRELOAD", SHIM_PATH);
        // A sanitizer build checks that its runtime comes first; the shim has none.
        set("ASAN_OPTIONS", "verify_asan_link_order=0:" + previous("ASAN_OPTIONS"));
        for (const auto& [name, value] : settings) set(name, value);
    }
    ~Preload() {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    Preload(const Preload&) = delete;
    Preload& operator=(const Preload&) = delete;

private:
    static std::string previous(const char* name) {
        const char* value = ::getenv(name);
        return value == nullptr ? std::string() : value;
    }
    void set(const std::string& name, const std::string& value) {
        if (!saved.contains(name)) {
            const char* old = ::getenv(name.c_str());
            saved[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::map<std::string, std::optional<std::string>> saved;
};

}  // namespace dwgtest
