#include "com/type_reader.h"
#include "support/component_test.h"

namespace kiv::test {
namespace {

// Hosts are compiled against what that file records: it may grow, but no line of it may change or move.
TEST(TypeLibrary, ReadsBackAsPublished) {
    const Apartment apartment;
    const auto published = (Path(KIV_TEST_SOURCES) / "type_library.txt").Lines();
    const auto found = Describe(*LoadTypeLibrary());
    ASSERT_EQ(found.size(), published.size());
    for (size_t line = 0; line < found.size(); ++line) EXPECT_EQ(found[line], published[line]);
}

}  // namespace
}  // namespace kiv::test
