// The models of a difference: each a wrong reading of the homework that real
// solutions have (arithmetic in long long, a result printed with "%u", '*'
// without precedence, numbers read with "%i", the message for bad input on
// standard output, ...), as a program that computes what such a solution
// answers to an input: its exit status, standard output and standard error.
// The homework's own reading is the model that the reference must match.
//
// A model answers nothing where it does not reach: a count below 1, an input
// longer than kModelInputLimit bytes (past the largest family's), or more
// than kModelWorkLimit steps of work (a value read, a multiply-add); and
// where what the program would do is not known, such as a sum that reads
// past the end of a smaller term. None recurses, and a model's memory grows
// with the values read: the readings hold them in one array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace genref::checker {

inline constexpr std::size_t kModelInputLimit = std::size_t{32} << 20;
inline constexpr int64_t kModelWorkLimit = 4'000'000;

// What a program did: its exit status and what it wrote.
struct Response {
    int status = 0;
    std::string_view out;
    std::string_view err;
};

// What a model answers.
struct ModelAnswer {
    int status = 0;
    std::string out;
    std::string err;
    bool operator==(const Response& r) const { return status == r.status && out == r.out && err == r.err; }
};

// A row of the table of models: its name, what a run that it reproduces
// shows, and the fault in a solution that usually gives that (without the
// "likely"). A "{}" in either stands for the part a model takes from the
// program's answer (the text it prints -2147483648 as, its status on bad
// input).
struct ModelInfo {
    const char* name;
    const char* seen;
    const char* cause;
};

// The models in the order they are tried: where two give the same answer,
// the one that real solutions more often have, or that differs from the
// homework on fewer inputs, comes first.
std::size_t modelCount();
const ModelInfo& modelInfo(std::size_t model);

// The models on one input. The readings of the input that the models share
// are made once.
class ModelRuns {
public:
    explicit ModelRuns(std::string_view input);
    ModelRuns(const ModelRuns&) = delete;
    ModelRuns& operator=(const ModelRuns&) = delete;
    ~ModelRuns();

    // What the homework's reading answers, which is the reference's answer
    // where the models reach the input.
    std::optional<ModelAnswer> homework();

    // What `model` answers. A model with a part it takes from the program's
    // answer takes it from `program`, and says what it took in `fitted`.
    std::optional<ModelAnswer> answer(std::size_t model, const Response& program, std::string* fitted = nullptr);

private:
    struct Readings;
    std::unique_ptr<Readings> readings_;
};

}  // namespace genref::checker
