// Running the built karvel in a scratch folder, with its output gathered.
#ifndef TESTS_KARVEL_RUN_H
#define TESTS_KARVEL_RUN_H

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "gccrestrict.h"
#include "support/files.h"
#include "support/smf.h"

namespace smf {

struct Result {
    int code;
    std::string out;
    std::string err;
};

inline std::string shellquote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What karvel tells on standard error of a copy of a source already in
// order, and of the destination it wrote; for in.mid copied to out.mid.
inline std::string sortednotice(const std::string& source) {
    return "Tracks of " + source + " are already sorted. Building a safe copy.\n";
}
inline std::string writtennotice(const std::string& destination) {
    return "output written to " + destination + "\n";
}
inline const std::string SORTED = sortednotice("in.mid");
inline const std::string WRITTEN = writtennotice("out.mid");

GCC_RESTRICT_FALSE_POSITIVE_BEGIN
// Runs a shell script in the folder dir, with $KARVEL naming the built
// program; its standard output and error are gathered.
inline Result runscript(const ScratchDir& dir, const std::string& script) {
    const std::filesystem::path out = dir.path() / ".stdout", err = dir.path() / ".stderr";
    const std::string command = "cd " + shellquote(dir.path().string()) +
                                " && KARVEL=" + shellquote(KARVEL_EXE) + " && { " + script +
                                "\n} >" + shellquote(out.string()) + " 2>" +
                                shellquote(err.string());
    const int status = std::system(command.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readtext(out), readtext(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

// Runs karvel with the arguments in the folder dir. A prefix is shell
// text put before the program ("umask 077 &&", "setpriv ..."); input is
// the redirection of its standard input.
inline Result runkarvel(const ScratchDir& dir, std::initializer_list<std::string> args,
                        const std::string& prefix = "", const std::string& input = "</dev/null") {
    std::string command = prefix + " \"$KARVEL\"";
    for (const std::string& a : args) command += " " + shellquote(a);
    return runscript(dir, command + " " + input);
}
GCC_RESTRICT_FALSE_POSITIVE_END

}  // namespace smf

#endif
