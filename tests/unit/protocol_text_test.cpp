#include "hub/protocol_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel::hub {
namespace {

TEST(ProtocolText, ReadsTheTopLevelMembersOnly) {
    struct Case {
        std::string message;
        std::optional<std::string> id;
        std::optional<std::string> method;
        std::optional<std::string> params;
    };
    const std::vector<Case> cases = {
        {R"({"id":17,"method":"Runtime.enable"})", "17", "Runtime.enable", std::nullopt},
        {R"( { "method" : "A.b" , "params" : {"id":3,"s":"}\"{"} , "id" : 4 } )", "4", "A.b", R"({"id":3,"s":"}\"{"})"},
        {R"({"params":[{"id":1},["x"]],"result":{"id":9}})", std::nullopt, std::nullopt, R"([{"id":1},["x"]])"},
        {R"({"method":"A.\u0062","id":-2})", "-2", "A.b", std::nullopt},
        {R"({"\u0069d":5})", "5", std::nullopt, std::nullopt},  // an escaped name is still "id"
        {R"({})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"id":1,"params":"a\\"})", "1", std::nullopt, R"("a\\")"},
    };
    for (const auto& c : cases) {
        const auto fields = read_fields(c.message);
        ASSERT_TRUE(fields.has_value()) << c.message;
        EXPECT_EQ(c.id, fields->id ? std::optional<std::string>(*fields->id) : std::nullopt) << c.message;
        EXPECT_EQ(c.method, fields->method) << c.message;
        EXPECT_EQ(c.params, fields->params ? std::optional<std::string>(*fields->params) : std::nullopt) << c.message;
    }
}

TEST(ProtocolText, RefusesWhatIsNotOneObject) {
    for (const std::string text : {"", "[]", "1", "{", "{\"id\"}", "{\"id\":}", "{\"id\":1,}", "{\"id\":1} x",
                                   "{\"id\":1 \"m\":2}", "{\"s\":\"open}", "{\"a\":{\"b\":1}", "{\"method\":3}", "{id:1}"}) {
        EXPECT_FALSE(read_fields(text).has_value()) << text;
    }
}

TEST(ProtocolText, ReplacesTheIdAndNothingElse) {
    const std::string message = R"({"method":"X.y","params":{"id":1,"big":12345678901234567890.5},"id":1})";
    const auto fields = read_fields(message);
    ASSERT_TRUE(fields && fields->id);
    EXPECT_EQ(R"({"method":"X.y","params":{"id":1,"big":12345678901234567890.5},"id":9007})", with_id(message, *fields->id, "9007"));
    EXPECT_EQ(std::optional<std::int64_t>(1), whole_number(*fields->id));
    EXPECT_FALSE(whole_number("1.5").has_value());
    EXPECT_FALSE(whole_number("\"1\"").has_value());
}

}  // namespace
}  // namespace vorpel::hub
