// The random families: the generator's own instances, and random mixes of
// sums and products with small or full-range values.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "checker/families/family_cases.h"
#include "checker/families/instance_text.h"
#include "generator/generator.h"

namespace genref::checker {

namespace {

// The generator wants non-negative ints.
int drawFromRandom(void* state) { return static_cast<int>(static_cast<Random*>(state)->next() >> 33); }

// "3 x 4 * 4 x 2 + 3 x 2"
std::string describeShapes(const std::vector<Term>& terms) {
    return describeChain(terms, [](Shape shape, int) { return describeShape(shape); });
}

// One run of a generator function with its draws taken from `random` and its
// text kept in memory.
Instance generated(void (*generate)(const GeneratorContext&), Random& random) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) throw std::bad_alloc();
    generate(GeneratorContext{drawFromRandom, &random, out});
    const bool written = std::fclose(out) == 0;
    Instance instance;
    if (buffer != nullptr) instance.text.assign(buffer, size);
    std::free(buffer);
    if (!written) throw std::bad_alloc();
    const std::vector<Term> terms = termsOfText(instance.text);
    const bool fits = resultShape(terms).has_value();
    instance.label = describeShapes(terms) + (fits ? "" : ", sizes do not fit");
    instance.expected = fits ? Intended::Result : Intended::BadInput;
    return instance;
}

// `matrices` matrices joined by random operators, every size fitting: a
// random shape for the sum and random inner counts for the products.
Instance mix(Random& random, int64_t matrices, int32_t maxCount, DrawValue draw, const char* what) {
    std::string pattern = "A";
    for (int64_t i = 1; i < matrices; ++i) {
        static constexpr char kOperators[] = {'+', '-', '*'};
        pattern += ' ';
        pattern += kOperators[random.below(3)];
        pattern += " A";
    }
    const Shape sum{static_cast<int32_t>(random.range(1, maxCount)), static_cast<int32_t>(random.range(1, maxCount))};
    std::vector<int32_t> inner(static_cast<std::size_t>(matrices));
    for (int32_t& count : inner) count = static_cast<int32_t>(random.range(1, maxCount));
    const std::vector<Term> terms = termsOfPattern(pattern, sum, inner);
    const Layout layout = random.oneIn(2) ? Layout::Lines : Layout::OneLine;
    Instance instance;
    appendExpression(instance.text, terms, random, draw, layout);
    instance.label =
        std::string(what) + ": " + describeTerms(terms) + ", " + describeShape(sum) + " result, " + layoutName(layout);
    return instance;
}

}  // namespace

Instance makeMandatory(Random& random) { return generated(generate_mandatory, random); }

Instance makeOptional(Random& random) { return generated(generate_optional, random); }

Instance makeMixes(Random& random) { return mix(random, random.range(3, 12), 4, smallValue, "small values"); }

Instance makeFullRange(Random& random) { return mix(random, random.range(2, 6), 3, edgeValue, "full-range values"); }

}  // namespace genref::checker
