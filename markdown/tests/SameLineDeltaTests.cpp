#include "markdown/SameLineDelta.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Sig = SameLineDelta::Signature;

TEST(SameLineDelta, SignaturesOfLines)
{
    const struct {
        const char* line;
        Sig sig;
    } cases[] = {
        {"", Sig::plain},
        {"   \t ", Sig::plain},
        {"- [ ] buy milk", Sig::task},
        {"  - [x] done", Sig::task},
        {"- [X] done", Sig::task},
        {"- [y] not a box", Sig::bullet},
        {"-text", Sig::plain},
        {"* item", Sig::bullet},
        {"+ item", Sig::bullet},
        {"***", Sig::structural},
        {"1. first", Sig::numbered},
        {"12) twelfth", Sig::numbered},
        {"1)text", Sig::plain},
        {"1.", Sig::plain},
        {"a. letter item", Sig::numbered},
        {"a.", Sig::plain},
        {"ab. two letters", Sig::plain},
        {">", Sig::quote},
        {"> a quote", Sig::quote},
        {"> [!note] callout", Sig::structural},
        {"# Heading", Sig::structural},
        {"| a | b |", Sig::structural},
        {"```", Sig::structural},
        {"~~~", Sig::structural},
        {"<details>", Sig::structural},
        {"===", Sig::structural},
        {"---", Sig::structural},
        {"___", Sig::structural},
        {"Plain words", Sig::plain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameLineDelta::signature(QString::fromUtf8(c.line)), c.sig) << c.line;
}

TEST(SameLineDelta, NonLocalInlineAnywhereInTheLine)
{
    const struct {
        const char* line;
        bool nonLocal;
    } cases[] = {
        {"see [[Plan]]", true},
        {"half ]] closed", true},
        {"an ![image](a.png)", true},
        {"`code ](x)`", true},
        {"[text] (not a link)", false},
        {"plain", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameLineDelta::hasNonLocalInline(QString::fromUtf8(c.line)), c.nonLocal) << c.line;
}
