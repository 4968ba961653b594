// A program on a real terminal for tests: a tmux server of its own running one command in a
// pane of a given size, its screen captured as text, keys sent by tmux name, and after the
// program's end its exit status and the terminal modes it left.
#pragma once
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

class TmuxPane {
public:
    // Runs `program` in `workDir` (the pane's own scratch folder when empty), with the
    // environment lines of `environment` ("export NAME=value ...").
    TmuxPane(int width, int height, const std::string& term, const std::string& program,
             const std::string& workDir = "", const std::string& environment = "") {
        const fs::path& dir = folder_.path;
        const std::string status = (dir / "status").string();
        std::ofstream(dir / "run.sh")
            << "trap : INT\n"  // Ctrl-C reaches the program, not the script around it
            << "export LANG=C.UTF-8 TERM=" << term << "\n"
            << environment << "\n"
            << "cd '" << (workDir.empty() ? dir.string() : workDir) << "'\n"
            << "sh -c 'echo $$ > \"$0/pid\"; exec \"$1\"' '" << dir.string() << "' '" << program
            << "'\n"
            << "echo $? > '" << status << ".tmp'\n"
            << "stty -a > '" << (dir / "stty").string() << "'\n"
            << "mv '" << status << ".tmp' '" << status << "'\n"
            << "sleep 60\n";
        // A server of its own per pane: a new pane never meets the previous one still exiting.
        static int panes = 0;
        tmux_ = "tmux -L pane-test-" + std::to_string(getpid()) + "-" + std::to_string(++panes) +
                " -f /dev/null ";
        run(tmux_ + "new-session -d -s pane -x " + std::to_string(width) + " -y " +
            std::to_string(height) + " 'sh " + (dir / "run.sh").string() + "'");
    }
    ~TmuxPane() { run(tmux_ + "kill-server 2>/dev/null"); }

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    std::vector<std::string> capture(bool escapes = false) {
        std::stringstream s(run(tmux_ + "capture-pane -p " + (escapes ? "-e " : "") + "-t pane"));
        std::vector<std::string> rows;
        for (std::string line; std::getline(s, line);) rows.push_back(line);
        rows.resize(25);
        return rows;
    }
    void keys(const std::string& keys) { run(tmux_ + "send-keys -t pane " + keys); }
    void resize(int width, int height) {
        run(tmux_ + "resize-window -t pane -x " + std::to_string(width) + " -y " +
            std::to_string(height));
    }
    bool alternateScreen() { return run(tmux_ + "display -p -t pane '#{alternate_on}'") == "1\n"; }

    // Waits until some captured row contains `text`, or (`present` false) none does.
    bool waitFor(const std::string& text, bool present = true) {
        return waitUntil([&] {
            bool seen = false;
            for (const std::string& row : capture())
                seen = seen || row.find(text) != std::string::npos;
            return seen == present;
        });
    }
    bool waitForRow(int row, const std::string& text) {
        return waitUntil([&] { return capture()[row].find(text) != std::string::npos; });
    }
    // Waits until the screen is `screen` again (an animation may still be running).
    bool waitForScreen(const std::vector<std::string>& screen) {
        return waitUntil([&] { return capture() == screen; });
    }
    bool waitForExit() {
        return waitUntil([&] { return folder_.exists("status"); });
    }
    int status() { return std::stoi(folder_.read("status")); }
    std::string stty() { return folder_.read("stty"); }
    int pid() { return std::stoi(folder_.read("pid")); }

    // The program ended with `status` and gave the terminal back: normal screen, line
    // editing and echo on again.
    void expectEnded(int status) {
        ASSERT_TRUE(waitForExit()) << screenText();
        EXPECT_EQ(this->status(), status);
        EXPECT_FALSE(alternateScreen());
        const std::string modes = stty();
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    }

    // The screen as text, a line a row, for a failure's message.
    std::string screenText() {
        std::string all;
        for (const std::string& row : capture()) all += row + "\n";
        return all;
    }

    static std::string run(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            pclose(p);
        }
        return out;
    }

    // Waits up to twenty seconds for `done` (a loaded machine may take long).
    static bool waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

private:
    TempDir folder_;  // the run's script, pid, status and terminal modes
    std::string tmux_;
};
