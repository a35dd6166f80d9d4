/*
 * Turns short script texts into byte code, runs them and returns what they trace as one string.
 * Parser builds a tree of Nodes by recursive descent, Emit walks that tree into an assembler, and
 * Compile decides for each statement whether its value is traced or dropped. Run joins these
 * steps, executes the block on the given context and reads the result out of the log, which it
 * clears first. The fixture supplies the classes, the movie root and the target that scripts run
 * against, and has to dismantle them in a fixed order. EnumeratedNames stands apart and lists an
 * object's members for comparison.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/classes/VASPointInstance.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

// The geometry classes are tested through scripts: a row's script is a few statements of
// a small expression language, compiled to byte code by GeomScript below and run on
// _level0 of a fake movie root, and what it traces is compared with the row's text.
//
// The language: numbers, 'strings', names (undefined, null, true, false as values),
// member access (a.b, a["b"]), calls and method calls, new, { name: value } and
// [items] literals, = (as a statement), delete a.b, unary - ! typeof, * / + - < > == ===
// != and trace(e). Statements are separated by ';'; the last one is traced unless it is an
// assignment or a trace.
namespace GeomScript
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

// What kids holds depends on the kind. A member has object and name, a call or new has the callee
// and then its arguments, an assignment has target and value. An object literal alternates key and
// value, with each key a kString node. A trace keeps the name node first, so its argument is
// kids[1].
struct Node
{
    enum Kind
    {
        kNumber,
        kString,
        kName,
        kMember,
        kCall,
        kNew,
        kAssign,
        kBinary,
        kUnary,
        kDelete,
        kObject,
        kArray,
        kTrace,
    } kind;
    // Set for kNumber only; other kinds leave it 0.
    double number = 0;
    std::string text;  // string, name, operator, object keys joined by '\n'
    std::vector<std::unique_ptr<Node>> kids;
};
using NodePtr = std::unique_ptr<Node>;

// One method for each level of precedence, loosest first: Assignment, Equality, Relational,
// Additive, Multiplicative, Unary, Postfix, Primary. Each calls the next tighter one for its
// operands. An instance reads its text once, from front to back.
class Parser
{
public:
    explicit Parser(const std::string& source) : m_s(source) {}

    std::vector<NodePtr> Statements()
    {
        // The ';' after the last statement is optional, but an empty statement is an error: in
        // "a;;b" the second ';' is read as the start of a value and reported as a missing name.
        std::vector<NodePtr> out;
        while (true)
        {
            Skip();
            if (m_p >= m_s.size())
                break;
            out.push_back(Assignment());
            Skip();
            if (m_p < m_s.size() && m_s[m_p] == ';')
                ++m_p;
            else if (m_p < m_s.size())
                Fail("';' expected");
        }
        return out;
    }
    // Empty as long as the text could be read. It is complete only after Statements has returned.
    std::string error;

private:
    void Fail(const char* what)
    {
        // The first failure wins, since later ones are mostly its consequences. The message is
        // built before the position moves, so it names the place where reading stopped.
        if (error.empty())
            error = std::string(what) + " at " + std::to_string(m_p) + " in: " + m_s;
        // Jumping to the end makes each later Eat fail and each loop finish, which unwinds the
        // recursion without exceptions.
        m_p = m_s.size();
    }
    void Skip()
    {
        while (m_p < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_p])))
            ++m_p;
    }
    bool Eat(const char* token)
    {
        // White space stays skipped even when the token does not match, so a failed Eat may still
        // move the position.
        Skip();
        size_t n = std::char_traits<char>::length(token);
        // At the end of the text this compares an empty remainder and fails. A position beyond the
        // end would throw, which is why m_p must never pass the size.
        if (m_s.compare(m_p, n, token) != 0)
            return false;
        // A word must end there; "==" must not be taken for "=".
        if (std::isalpha(static_cast<unsigned char>(token[0])) && m_p + n < m_s.size() &&
            (std::isalnum(static_cast<unsigned char>(m_s[m_p + n])) || m_s[m_p + n] == '_'))
            return false;
        if (n == 1 && token[0] == '=' && m_p + 1 < m_s.size() && m_s[m_p + 1] == '=')
            return false;
        m_p += n;
        return true;
    }
    void Expect(const char* token)
    {
        if (!Eat(token))
            Fail((std::string("'") + token + "' expected").c_str());
    }
    static NodePtr Make(Node::Kind kind)
    {
        NodePtr node(new Node{kind, 0, {}, {}});
        return node;
    }
    std::string Identifier()
    {
        Skip();
        size_t start = m_p;
        while (m_p < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_p])) || m_s[m_p] == '_' ||
                                    m_s[m_p] == '$'))
            ++m_p;
        if (start == m_p)
            Fail("name expected");
        return m_s.substr(start, m_p - start);
    }

    NodePtr Assignment()
    {
        // The left side is parsed as an ordinary expression and becomes a target only if '='
        // follows. This is also the entry for arguments, indexes, parentheses and literal
        // elements.
        NodePtr left = Equality();
        if (Eat("="))
        {
            NodePtr node = Make(Node::kAssign);
            node->kids.push_back(std::move(left));
            node->kids.push_back(Assignment());
            return node;
        }
        return left;
    }
    NodePtr Binary(NodePtr left, const char* op, NodePtr right)
    {
        NodePtr node = Make(Node::kBinary);
        node->text = op;
        node->kids.push_back(std::move(left));
        node->kids.push_back(std::move(right));
        return node;
    }
    NodePtr Equality()
    {
        NodePtr left = Relational();
        for (;;)
        {
            // The longer token has to be tried first: Eat("==") would match the first two
            // characters of "===" and leave a stray '=' in front of the right operand.
            if (Eat("==="))
                left = Binary(std::move(left), "===", Relational());
            else if (Eat("=="))
                left = Binary(std::move(left), "==", Relational());
            else if (Eat("!="))
                left = Binary(std::move(left), "!=", Relational());
            else
                return left;
        }
    }
    NodePtr Relational()
    {
        NodePtr left = Additive();
        for (;;)
        {
            // There is no "<=" or ">=". After '<' the '=' cannot begin an operand, so such a
            // script is reported as an error.
            if (Eat("<"))
                left = Binary(std::move(left), "<", Additive());
            else if (Eat(">"))
                left = Binary(std::move(left), ">", Additive());
            else
                return left;
        }
    }
    NodePtr Additive()
    {
        // The loop makes the operators group to the left, because the tree so far becomes the left
        // child of the next node: 10 - 4 - 3 is (10 - 4) - 3, which gives 3.
        NodePtr left = Multiplicative();
        for (;;)
        {
            if (Eat("+"))
                left = Binary(std::move(left), "+", Multiplicative());
            else if (Eat("-"))
                left = Binary(std::move(left), "-", Multiplicative());
            else
                return left;
        }
    }
    NodePtr Multiplicative()
    {
        NodePtr left = Unary();
        for (;;)
        {
            if (Eat("*"))
                left = Binary(std::move(left), "*", Unary());
            else if (Eat("/"))
                left = Binary(std::move(left), "/", Unary());
            else
                return left;
        }
    }
    NodePtr Unary()
    {
        // A sign belongs to this level and not to the number, so -5 is a unary node around 5.
        // Because Postfix binds tighter, -a.b negates the member, while -2 * 3 multiplies the
        // negated 2.
        for (const char* op : {"-", "!", "typeof"})
            if (Eat(op))
            {
                NodePtr node = Make(Node::kUnary);
                node->text = op;
                node->kids.push_back(Unary());
                return node;
            }
        if (Eat("delete"))
        {
            NodePtr node = Make(Node::kDelete);
            // Postfix rather than Unary, as the operand has to be a member access for Emit to find
            // its object and name.
            node->kids.push_back(Postfix());
            return node;
        }
        return Postfix();
    }
    std::vector<NodePtr> Arguments()
    {
        std::vector<NodePtr> args;
        // Kept in source order here; EmitArgs does the reversing.
        Expect("(");
        if (Eat(")"))
            return args;
        do
            args.push_back(Assignment());
        while (Eat(","));
        Expect(")");
        return args;
    }
    NodePtr MemberOf(NodePtr object, NodePtr name)
    {
        NodePtr node = Make(Node::kMember);
        node->kids.push_back(std::move(object));
        node->kids.push_back(std::move(name));
        return node;
    }
    NodePtr Postfix()
    {
        NodePtr node;
        if (Eat("new"))
        {
            // new a.b.C(args): the member chain names the constructor.
            NodePtr callee = Primary();
            // Only dotted names are gathered here, so the first parenthesis belongs to new. What
            // follows it applies to the created object: new Point(1, 2).x reads x of the new
            // point.
            while (Eat("."))
            {
                NodePtr name = Make(Node::kString);
                name->text = Identifier();
                callee = MemberOf(std::move(callee), std::move(name));
            }
            node = Make(Node::kNew);
            node->kids.push_back(std::move(callee));
            Skip();
            // The argument list may be left out: "new Point" makes a node with the callee alone.
            // The test only looks at the parenthesis, since Arguments expects to consume it.
            if (m_p < m_s.size() && m_s[m_p] == '(')
                for (NodePtr& arg : Arguments())
                    node->kids.push_back(std::move(arg));
        }
        else
        {
            node = Primary();
        }
        for (;;)
        {
            if (Eat("."))
            {
                NodePtr name = Make(Node::kString);
                name->text = Identifier();
                node = MemberOf(std::move(node), std::move(name));
            }
            else if (Eat("["))
            {
                // A dotted name and an index give the same node, so a.b and a["b"] compile alike.
                NodePtr index = Assignment();
                Expect("]");
                node = MemberOf(std::move(node), std::move(index));
            }
            else if (Skip(), m_p < m_s.size() && m_s[m_p] == '(')
            {
                // Only the bare name counts. In o.trace(1) the node before the parenthesis is a
                // member, so it stays a method call.
                bool isTrace = node->kind == Node::kName && node->text == "trace";
                NodePtr call = Make(isTrace ? Node::kTrace : Node::kCall);
                call->kids.push_back(std::move(node));
                for (NodePtr& arg : Arguments())
                    call->kids.push_back(std::move(arg));
                node = std::move(call);
            }
            else
            {
                return node;
            }
        }
    }
    NodePtr Primary()
    {
        Skip();
        if (m_p >= m_s.size())
        {
            // A node is returned even on failure, so callers can take it into their tree without
            // testing for null.
            Fail("value expected");
            return Make(Node::kNumber);
        }
        char c = m_s[m_p];
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && m_p + 1 < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_p + 1]))))
        {
            // The text behind c_str is terminated, so strtod cannot run past it, and its end
            // pointer tells how far to advance. Whatever strtod reads is accepted, such as 1e21.
            const char* start = m_s.c_str() + m_p;
            char* end = nullptr;
            NodePtr node = Make(Node::kNumber);
            node->number = std::strtod(start, &end);
            m_p += size_t(end - start);
            return node;
        }
        if (c == '\'' || c == '"')
        {
            // There are no escapes: the next quote of the same sort ends the string. The other
            // sort may stand inside, as in "it's".
            size_t end = m_s.find(c, m_p + 1);
            if (end == std::string::npos)
            {
                Fail("unterminated string");
                return Make(Node::kString);
            }
            NodePtr node = Make(Node::kString);
            node->text = m_s.substr(m_p + 1, end - m_p - 1);
            m_p = end + 1;
            return node;
        }
        if (Eat("("))
        {
            // Parentheses leave no node of their own; they only shape the tree.
            NodePtr node = Assignment();
            Expect(")");
            return node;
        }
        if (Eat("{"))
        {
            NodePtr node = Make(Node::kObject);
            if (!Eat("}"))
            {
                do
                {
                    // Keys are plain names, so a quoted key is an error.
                    std::string key = Identifier();
                    Expect(":");
                    NodePtr keyNode = Make(Node::kString);
                    keyNode->text = key;
                    node->kids.push_back(std::move(keyNode));
                    node->kids.push_back(Assignment());
                } while (Eat(","));
                Expect("}");
            }
            return node;
        }
        if (Eat("["))
        {
            NodePtr node = Make(Node::kArray);
            if (!Eat("]"))
            {
                do
                    node->kids.push_back(Assignment());
                while (Eat(","));
                Expect("]");
            }
            return node;
        }
        // undefined, null, true and false arrive here as names too; Emit tells them apart.
        NodePtr node = Make(Node::kName);
        node->text = Identifier();
        return node;
    }

    // Only a reference, so the source text must outlive the parser.
    const std::string& m_s;
    // Next character to read; runs from 0 to m_s.size() and never beyond.
    size_t m_p = 0;
};

// Declared ahead because EmitArgs and Emit call each other.
inline void Emit(A& a, const Node& n);

// Where assignments to plain names go: the target's variables, or _global for targets
// that keep no variables of their own.
inline bool& NamesOnGlobal()
{
    // One flag for the whole program, read while an assignment is emitted. Run sets it just for
    // the compile and then puts it back to false, so a direct call of Compile sees false.
    static bool onGlobal = false;
    return onGlobal;
}

inline void EmitArgs(A& a, const Node& n, size_t first)
{
    // Arguments go on last first, then their count. For f(7, 8) with first = 1 this pushes 8, 7
    // and 2. Counting down with i - 1 as the index lets the unsigned loop end properly when first
    // is 0.
    for (size_t i = n.kids.size(); i > first; --i)
        Emit(a, *n.kids[i - 1]);
    a.Push({I::Int(int32_t(n.kids.size() - first))});
}

inline void Emit(A& a, const Node& n)
{
    // An expression leaves exactly one value on the stack, while an assignment or a trace leaves
    // none. Compile relies on this to keep the stack level.
    switch (n.kind)
    {
    case Node::kNumber:
        // Whole numbers that fit become integers and the rest doubles: 3 is an integer, while 2.5
        // and 2147483648 are doubles. The range test also keeps the cast within int32_t.
        if (n.number == std::floor(n.number) && std::fabs(n.number) < 2147483648.0)
            a.Push({I::Int(int32_t(n.number))});
        else
            a.Push({I::Double(n.number)});
        break;
    case Node::kString:
        a.Push({I::String(n.text)});
        break;
    case Node::kName:
        if (n.text == "undefined")
            a.Push({I::Undefined()});
        else if (n.text == "null")
            a.Push({I::Null()});
        else if (n.text == "true" || n.text == "false")
            a.Push({I::Bool(n.text == "true")});
        else
        {
            a.Push({I::String(n.text)});
            a.GetVariable();
        }
        break;
    case Node::kMember:
        Emit(a, *n.kids[0]);
        Emit(a, *n.kids[1]);
        a.GetMember();
        break;
    case Node::kCall:
    case Node::kNew:
    {
        const Node& callee = *n.kids[0];
        // Arguments are emitted before the callee, since the call action takes the name from the
        // top, then for methods the object, and then the count.
        EmitArgs(a, n, 1);
        if (callee.kind == Node::kMember)
        {
            Emit(a, *callee.kids[0]);
            Emit(a, *callee.kids[1]);
            a.Action(n.kind == Node::kCall ? 0x52 : 0x53);  // CallMethod, NewMethod
        }
        else
        {
            // Only the callee's text is pushed, so a callee that is not a member access has to be
            // a plain name.
            a.Push({I::String(callee.text)});
            a.Action(n.kind == Node::kCall ? 0x3D : 0x40);  // CallFunction, NewObject
        }
        break;
    }
    case Node::kAssign:
    {
        // Neither form leaves a value behind, so an assignment cannot serve as an operand or an
        // argument.
        const Node& target = *n.kids[0];
        if (target.kind == Node::kMember)
        {
            Emit(a, *target.kids[0]);
            Emit(a, *target.kids[1]);
            Emit(a, *n.kids[1]);
            a.SetMember();
        }
        else if (NamesOnGlobal())
        {
            // Rewrites x = 5 as _global.x = 5. Reads are not changed and still go through
            // GetVariable.
            a.Push({I::String("_global")});
            a.GetVariable();
            a.Push({I::String(target.text)});
            Emit(a, *n.kids[1]);
            a.SetMember();
        }
        else
        {
            a.Push({I::String(target.text)});
            Emit(a, *n.kids[1]);
            a.SetVariable();
        }
        break;
    }
    case Node::kBinary:
        Emit(a, *n.kids[0]);
        Emit(a, *n.kids[1]);
        if (n.text == "+")
            a.Action(0x47);
        else if (n.text == "-")
            a.Action(0x0B);
        else if (n.text == "*")
            a.Action(0x0C);
        else if (n.text == "/")
            a.Action(0x0D);
        else if (n.text == "<")
            a.Action(0x48);
        else if (n.text == ">")
            a.Action(0x67);
        else if (n.text == "===")
            a.Action(0x66);
        else
        {
            // Inequality is equality followed by the same Not that the unary '!' uses.
            a.Action(0x49);
            if (n.text == "!=")
                a.Action(0x12);
        }
        break;
    case Node::kUnary:
        if (n.text == "-")
        {
            // Negation is a subtraction from zero: -5 becomes 0, 5, subtract.
            a.Push({I::Int(0)});
            Emit(a, *n.kids[0]);
            a.Action(0x0B);
        }
        else
        {
            Emit(a, *n.kids[0]);
            a.Action(n.text == "!" ? 0x12 : 0x44);  // Not, TypeOf
        }
        break;
    case Node::kDelete:
    {
        const Node& target = *n.kids[0];
        // Object and name are pushed without reading the member, so the action gets the place to
        // delete and not its value.
        Emit(a, *target.kids[0]);
        Emit(a, *target.kids[1]);
        a.Action(0x3A);
        break;
    }
    case Node::kObject:
        // Keys and values go on in source order, then the number of pairs: {x: 1, y: 2} pushes
        // "x", 1, "y", 2 and then 2.
        for (size_t i = 0; i < n.kids.size(); ++i)
            Emit(a, *n.kids[i]);
        a.Push({I::Int(int32_t(n.kids.size() / 2))});
        a.Action(0x43);
        break;
    case Node::kArray:
        // An array has no callee, so its elements start at 0: [7, 8] pushes 8, 7 and the count 2,
        // which leaves element 0 nearest the count.
        EmitArgs(a, n, 0);
        a.Action(0x42);
        break;
    case Node::kTrace:
        // Arguments after the first are never emitted, so calls inside them do not run. trace()
        // prints undefined.
        if (n.kids.size() > 1)
            Emit(a, *n.kids[1]);
        else
            a.Push({I::Undefined()});
        a.Trace();
        break;
    }
}

// The byte code of a script; `error` is set when the text could not be read.
inline A Compile(const std::string& source, std::string* error)
{
    Parser parser(source);
    std::vector<NodePtr> statements = parser.Statements();
    *error = parser.error;
    A a;
    for (size_t i = 0; i < statements.size(); ++i)
    {
        const Node& s = *statements[i];
        Emit(a, s);
        // These two have left nothing on the stack; a Pop or Trace here would take a value that is
        // not theirs.
        if (s.kind == Node::kAssign || s.kind == Node::kTrace)
            continue;
        // In "p = new Point(1, 2); p.x; p.y" only p.y is traced, while the value of p.x is popped.
        if (i + 1 == statements.size())
            a.Trace();
        else
            a.Pop();
    }
    a.End();
    return a;
}

// Compiles and runs a script on the run context (after clearing the log) and answers
// its trace lines joined by '|'.
inline std::string Run(VASRunContext& ctx, VASRuntime* runtime, VMemoryHeap* heap, CapturingLog* log,
                       const std::string& source, bool namesOnGlobal = false)
{
    // Leaves only this run's entries in the log, which ScriptErrors depends on as well.
    log->entries.clear();
    std::string error;
    NamesOnGlobal() = namesOnGlobal;
    A code = Compile(source, &error);
    NamesOnGlobal() = false;
    // Does not end the run: the test is marked as failed and whatever was compiled still executes.
    EXPECT_EQ(error, "");
    // Kept in a variable so that the buffer outlives the stream that points into it.
    std::vector<uint8_t> bytes = code.Bytes();
    VASActionData* data = VASActionData::Create();
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
    VASActionBlock* block = new (heap) VASActionBlock(runtime, data);
    // Comes after the block has been given the data; released earlier, it could be gone before the
    // block took it up.
    data->Release();
    block->Run(ctx);
    block->Release();
    std::string out;
    for (const CapturingLog::Entry& e : log->entries)
        if (e.type == 34)
        {
            if (!out.empty())
                out += "|";
            // Drops a single closing newline, so "1\n" and "2\n" join as "1|2". The separator
            // depends on out being non-empty, so empty lines at the start leave no trace.
            out += e.text.substr(0, !e.text.empty() && e.text.back() == '\n' ? e.text.size() - 1 : e.text.size());
        }
    return out;
}
}  // namespace GeomScript

// The five geometry classes declared on flash.geom, Number and String on _global, and a
// movie root whose _level0 runs the scripts (SWF version chosen by the test).
class GeomScriptTest : public ClassTest
{
protected:
    // A fixture for another SWF version overrides this and calls SetUpVersion with its number.
    void SetUp() override { SetUpVersion(8); }
    void SetUpVersion(uint8_t version)
    {
        ClassTest::SetUp();
        const VASLookupContext& lookup = ctx.GetLookup();
        // These join the Array and AsBroadcaster classes that the base fixture has declared on the
        // same global object.
        for (uint32_t id : {uint32_t(kVASBuiltinNumber), uint32_t(kVASBuiltinString), uint32_t(kVASBuiltinBoolean)})
            Runtime().DeclareLazyClass(lookup, global, id, VAS_GetBuiltinClassFactory(id));
        VASScriptObject* package = Runtime().MakePackage(global, lookup, objectPrototype, "flash.geom");
        // A failure leaves this function early with root and level0 still null, which TearDown
        // tolerates because deleting null does nothing.
        ASSERT_NE(package, nullptr);
        for (uint32_t id : {uint32_t(kVASBuiltinTransform), uint32_t(kVASBuiltinMatrix), uint32_t(kVASBuiltinPoint),
                            uint32_t(kVASBuiltinRectangle), uint32_t(kVASBuiltinColorTransform)})
        {
            Runtime().DeclareLazyClass(lookup, package, id, VAS_GetBuiltinClassFactory(id));
        }
        // Built now, so that string values find their methods.
        Global("String").ToClosure(ctx);
        root = new FakeScriptRoot(&Runtime(), log);
        level0 = new FakeScriptTarget(root, "_level0", kVASObjectSprite, version);
        // The target gets its environment and its place among the levels before the context is
        // initialised with it.
        level0->environment = &ctx;
        root->levels.push_back(level0);
        ctx.Init(level0);
    }
    void TearDown() override
    {
        // The stack, registers, pending exception and target are emptied first, so that the
        // context no longer keeps script objects alive when the collector runs.
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        for (uint32_t r = 0; r < 4; ++r)
            ctx.GetGlobalRegister(r).SetUndefined();
        ctx.GetPendingException().SetUnset();
        ctx.SetTarget(nullptr);
        // Goes before the collection so that whatever the target still holds is let go; the root
        // stays until the collection is over.
        delete level0;
        collector->Collect(nullptr);
        delete root;
        ClassTest::TearDown();
    }

    // Runs the script and answers its trace lines joined by '|'.
    std::string Run(const std::string& source) { return GeomScript::Run(ctx, &Runtime(), heap, log, source); }
    // The script errors (type 32) of the last run.
    std::vector<std::string> ScriptErrors() const
    {
        std::vector<std::string> out;
        // Covers the last script only, since Run empties the log. Before the first Run it sees
        // what the set-up logged.
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 32)
                out.push_back(e.text);
        return out;
    }

    struct Row
    {
        std::string script;
        std::string expected;
    };
    // Each row's trace against its expectation, named by its script.
    void RunRows(const std::vector<Row>& rows)
    {
        // Between rows only the log is cleared. Whatever a row leaves in the context or on _level0
        // is there for the next one, so the order of rows can matter.
        for (const Row& row : rows)
            EXPECT_EQ(Run(row.script), row.expected) << row.script;
    }

    // The text a script prints for a double (as the toString forms would print it with
    // full precision: integers plainly, others with 14 or 17 digits as the machine does).
    static std::string Widened(float value)
    {
        char buffer[32];
        // Widening keeps the float's rounding: 0.1f becomes about 0.10000000149 and not 0.1.
        // Expected texts therefore have to be made from the float.
        return VAS_NumberToString(double(value), buffer, sizeof buffer, 10);
    }

    FakeScriptRoot* root = nullptr;
    // Also listed in root->levels, but deleted by TearDown itself.
    FakeScriptTarget* level0 = nullptr;
};

// The names a for-in over the object visits (prototype chain, DontEnum skipped), in
// sorted order, joined by ','.
inline std::string EnumeratedNames(VASRunContext& ctx, VASScriptable* object)
{
    struct Collect : VASMemberVisitor
    {
        std::vector<std::string> names;
        // Values and attributes are ignored; only the names are gathered.
        void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { names.push_back(name.GetText()); }
    } collect;
    object->VisitMembers(ctx.GetLookup(), collect, kVASVisitPrototypes | kVASVisitNoPlaceholders, object);
    std::sort(collect.names.begin(), collect.names.end());
    // A name found both on the object and on a prototype may be visited twice. unique removes
    // neighbours only, so the sort has to come first: y, x, y becomes x, y, y and then "x,y".
    collect.names.erase(std::unique(collect.names.begin(), collect.names.end()), collect.names.end());
    std::string out;
    for (const std::string& name : collect.names)
        out += (out.empty() ? "" : ",") + name;
    return out;
}
