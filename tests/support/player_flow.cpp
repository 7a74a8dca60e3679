// The player's part for programs with control flow: each statement is
// parsed once into a flat list, IF and its branches into jumps, and run on
// the player's console with scripted keys and a fake clock.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/player.h"

namespace {

struct FlowError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Value {
  bool text = false;
  double n = 0;
  std::string s;
};

enum class Op { kNum, kStr, kVar, kIndex, kCall, kNeg, kNot, kBin };

struct Expr {
  Op op = Op::kNum;
  double n = 0;
  std::string s;  // a literal, a name, a function, an operator
  int slot = -1;
  std::vector<std::unique_ptr<Expr>> args;
};

enum class Kind {
  kNop, kAssign, kDim, kRead, kFor, kNext, kWhile, kWend, kGoto, kGosub, kReturn, kJumpIfNot,
  kJump, kColor, kLocate, kPrint, kCls, kWidth, kEnd, kOut, kBlinkOff, kPalette, kPaletteColor, kDelay
};

struct Stmt {
  Kind kind = Kind::kNop;
  std::vector<std::unique_ptr<Expr>> args;  // targets of READ, values, an index
  std::unique_ptr<Expr> target;             // ASSIGN's, FOR's variable
  int line = 0;         // the source line, for messages
  std::string label;    // GOTO, GOSUB: the line number or label
  std::size_t to = 0;   // a jump's target in the flat list
  bool hasFirst = false;
  bool hasSecond = false;
};

std::string Up(std::string_view t) {
  std::string u(t);
  for (char& c : u) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return u;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Program {
 public:
  std::vector<Stmt> code;
  std::map<std::string, std::size_t> labels;
  std::vector<Value> data;
  std::map<std::string, int> slots;
  std::vector<int> pendingJumps;  // statements whose label is resolved at the end

  void Load(std::string_view text) {
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      ++number;
      std::size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos) lf = text.size();
      std::string_view line = text.substr(pos, lf - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = lf + 1;
      LoadLine(line, number);
    }
    for (int i : pendingJumps) {
      Stmt& st = code[static_cast<std::size_t>(i)];
      const auto found = labels.find(st.label);
      if (found == labels.end()) Fail(st.line, "no line " + st.label);
      st.to = found->second;
    }
  }

  [[noreturn]] static void Fail(int line, const std::string& why) {
    throw FlowError("line " + std::to_string(line) + ": " + why);
  }

 private:
  std::string_view l_;
  std::size_t p_ = 0;
  int line_ = 0;

  void LoadLine(std::string_view line, int number) {
    l_ = line;
    p_ = 0;
    line_ = number;
    std::string label;
    if (p_ < l_.size() && IsDigit(l_[p_])) {
      while (p_ < l_.size() && IsDigit(l_[p_])) label += l_[p_++];
    } else {
      // An alphanumeric label: a name and a colon.
      std::size_t end = p_;
      while (end < l_.size() && (IsLetter(l_[end]) || (end > p_ && IsDigit(l_[end])))) ++end;
      if (end > p_ && end < l_.size() && l_[end] == ':') {
        label = Up(l_.substr(p_, end - p_));
        p_ = end + 1;
      }
    }
    if (!label.empty()) {
      if (labels.count(label) != 0) Fail(line_, "a second line " + label);
      labels[label] = code.size();
    }
    Blanks();
    Statements(false);
    if (p_ < l_.size()) Fail(line_, "unexpected \"" + std::string(l_.substr(p_)) + "\"");
  }

  void Blanks() {
    while (p_ < l_.size() && l_[p_] == ' ') ++p_;
  }

  bool Word(std::string_view w) {
    Blanks();
    if (Up(l_.substr(p_, w.size())) != w) return false;
    const std::size_t after = p_ + w.size();
    if (IsLetter(w.back()) && after < l_.size() && (IsLetter(l_[after]) || IsDigit(l_[after]) ||
                                                    l_[after] == '$' || l_[after] == '%')) {
      return false;
    }
    p_ = after;
    return true;
  }

  bool Sym(std::string_view s) {
    Blanks();
    if (l_.substr(p_, s.size()) != s) return false;
    p_ += s.size();
    return true;
  }

  void Expect(std::string_view s) {
    if (!Sym(s)) Fail(line_, "expected \"" + std::string(s) + "\" at \"" + std::string(l_.substr(p_)) + "\"");
  }

  bool AtEnd() {
    Blanks();
    return p_ >= l_.size() || l_[p_] == ':' || l_[p_] == '\'' || Up(l_.substr(p_, 4)) == "ELSE";
  }

  Stmt& Add(Kind kind) {
    code.emplace_back();
    code.back().kind = kind;
    code.back().line = line_;
    return code.back();
  }

  // Statements up to the line's end (or, inside IF, up to ELSE).
  void Statements(bool inIf) {
    for (;;) {
      Blanks();
      if (p_ >= l_.size()) return;
      if (l_[p_] == '\'' || Word("REM")) {
        p_ = l_.size();
        Add(Kind::kNop);
        return;
      }
      if (inIf && Up(l_.substr(p_, 4)) == "ELSE") return;
      Statement();
      Blanks();
      if (p_ >= l_.size()) return;
      if (inIf && Up(l_.substr(p_, 4)) == "ELSE") return;
      if (l_[p_] == '\'') continue;
      Expect(":");
    }
  }

  std::unique_ptr<Expr> Number(double n) {
    auto e = std::make_unique<Expr>();
    e->op = Op::kNum;
    e->n = n;
    return e;
  }

  void Jump(Kind kind, std::string label) {
    Stmt& st = Add(kind);
    st.label = std::move(label);
    pendingJumps.push_back(static_cast<int>(code.size() - 1));
  }

  // A line number or a label.
  std::string LineNumber() {
    Blanks();
    std::string label;
    const bool number = p_ < l_.size() && IsDigit(l_[p_]);
    while (p_ < l_.size() && (IsDigit(l_[p_]) || (!number && IsLetter(l_[p_])))) label += l_[p_++];
    if (label.empty()) Fail(line_, "expected a line number or label");
    return Up(label);
  }

  // Two optional arguments: COLOR, LOCATE.
  void TwoArgs(Stmt& st) {
    if (!AtEnd() && l_[p_] != ',') {
      st.args.push_back(Parse());
      st.hasFirst = true;
    } else {
      st.args.push_back(Number(0));
    }
    if (Sym(",")) {
      st.args.push_back(Parse());
      st.hasSecond = true;
    } else {
      st.args.push_back(Number(0));
    }
  }

  void Statement() {
    if (Word("IF")) {
      auto cond = Parse();
      if (!Word("THEN")) Fail(line_, "IF without THEN");
      const std::size_t test = code.size();
      Stmt& st = Add(Kind::kJumpIfNot);
      st.args.push_back(std::move(cond));
      Blanks();
      if (p_ < l_.size() && IsDigit(l_[p_])) {
        Jump(Kind::kGoto, LineNumber());
      } else {
        Statements(true);
      }
      if (Word("ELSE")) {
        const std::size_t skip = code.size();
        Add(Kind::kJump);
        code[test].to = code.size();
        Blanks();
        if (p_ < l_.size() && IsDigit(l_[p_])) {
          Jump(Kind::kGoto, LineNumber());
        } else {
          Statements(true);
        }
        code[skip].to = code.size();
      } else {
        code[test].to = code.size();
      }
      // The IF's branches end the line: what follows belongs to them.
      if (p_ < l_.size() && l_[p_] != '\'') Fail(line_, "statements after IF's branches");
      // A line that a jump lands after needs a statement to land on.
      Add(Kind::kNop);
      return;
    }
    if (Word("GOTO")) return Jump(Kind::kGoto, LineNumber());
    if (Word("GOSUB")) return Jump(Kind::kGosub, LineNumber());
    if (Word("RETURN")) {
      Add(Kind::kReturn);
      return;
    }
    if (Word("END")) {
      Add(Kind::kEnd);
      return;
    }
    if (Word("DIM")) {
      Stmt& st = Add(Kind::kDim);
      st.target = Variable();
      if (st.target->op != Op::kIndex) Fail(line_, "DIM without a size");
      return;
    }
    if (Word("READ")) {
      Stmt& st = Add(Kind::kRead);
      do {
        st.args.push_back(Variable());
      } while (Sym(","));
      return;
    }
    if (Word("DATA")) {
      Data();
      Add(Kind::kNop);
      return;
    }
    if (Word("FOR")) {
      Stmt& st = Add(Kind::kFor);
      st.target = Variable();
      Expect("=");
      st.args.push_back(Parse());
      if (!Word("TO")) Fail(line_, "FOR without TO");
      st.args.push_back(Parse());
      st.args.push_back(Word("STEP") ? Parse() : Number(1));
      return;
    }
    if (Word("NEXT")) {
      Stmt& st = Add(Kind::kNext);
      if (!AtEnd()) st.target = Variable();
      return;
    }
    if (Word("WHILE")) {
      Stmt& st = Add(Kind::kWhile);
      st.args.push_back(Parse());
      return;
    }
    if (Word("WEND")) {
      Add(Kind::kWend);
      return;
    }
    if (Word("COLOR")) return TwoArgs(Add(Kind::kColor));
    if (Word("LOCATE")) return TwoArgs(Add(Kind::kLocate));
    if (Word("CLS")) {
      Add(Kind::kCls);
      return;
    }
    if (Word("WIDTH")) return TwoArgs(Add(Kind::kWidth));
    if (Word("KEY")) {
      if (!Word("OFF")) Fail(line_, "KEY without OFF");
      Add(Kind::kNop);
      return;
    }
    if (Word("PRINT")) {
      Stmt& st = Add(Kind::kPrint);
      for (;;) {
        st.args.push_back(Parse());
        if (!Sym(";")) Fail(line_, "PRINT without its \";\"");
        if (AtEnd()) break;
      }
      return;
    }
    if (Word("OUT")) {
      Stmt& st = Add(Kind::kOut);
      st.args.push_back(Parse());
      Expect(",");
      st.args.push_back(Parse());
      return;
    }
    if (Word("_BLINK")) {
      if (!Word("OFF")) Fail(line_, "_BLINK without OFF");
      Add(Kind::kBlinkOff);
      return;
    }
    if (Word("_TITLE")) {
      Parse();
      Add(Kind::kNop);
      return;
    }
    if (Word("PALETTE")) {
      Stmt& st = Add(Kind::kPalette);
      st.args.push_back(Parse());
      Expect(",");
      st.args.push_back(Parse());
      return;
    }
    if (Word("_PALETTECOLOR")) {
      Stmt& st = Add(Kind::kPaletteColor);
      st.args.push_back(Parse());
      Expect(",");
      st.args.push_back(Parse());
      return;
    }
    if (Word("_DELAY")) {
      Stmt& st = Add(Kind::kDelay);
      st.args.push_back(Parse());
      return;
    }
    Stmt& st = Add(Kind::kAssign);
    st.target = Variable();
    Expect("=");
    st.args.push_back(Parse());
  }

  // DATA items: quoted strings (any bytes but the quote) or numbers.
  void Data() {
    for (;;) {
      Blanks();
      Value v;
      if (Sym("\"")) {
        const std::size_t close = l_.find('"', p_);
        if (close == std::string_view::npos) Fail(line_, "DATA string without its quote");
        v.text = true;
        v.s = std::string(l_.substr(p_, close - p_));
        p_ = close + 1;
      } else {
        const std::size_t start = p_;
        while (p_ < l_.size() && l_[p_] != ',') ++p_;
        const std::string item(l_.substr(start, p_ - start));
        v.s = item;
        v.n = std::atof(item.c_str());
      }
      data.push_back(std::move(v));
      Blanks();
      if (p_ >= l_.size()) return;
      Expect(",");
    }
  }

  int Slot(const std::string& name) {
    const auto found = slots.find(name);
    if (found != slots.end()) return found->second;
    const int slot = static_cast<int>(slots.size());
    slots[name] = slot;
    return slot;
  }

  std::string Name() {
    Blanks();
    const std::size_t start = p_;
    while (p_ < l_.size() && (IsLetter(l_[p_]) || (p_ > start && IsDigit(l_[p_])))) ++p_;
    if (p_ == start) Fail(line_, "expected a name at \"" + std::string(l_.substr(p_)) + "\"");
    if (p_ < l_.size() && std::string_view("$%&!#").find(l_[p_]) != std::string_view::npos) {
      ++p_;
    }
    return Up(l_.substr(start, p_ - start));
  }

  std::unique_ptr<Expr> Variable() {
    auto e = std::make_unique<Expr>();
    e->s = Name();
    if (std::string_view("$%&!#").find(e->s.back()) == std::string_view::npos) {
      Fail(line_, "a variable without a type suffix: " + e->s);
    }
    if (Sym("(")) {
      e->op = Op::kIndex;
      e->slot = Slot(e->s + "()");
      e->args.push_back(Parse());
      Expect(")");
    } else {
      e->op = Op::kVar;
      e->slot = Slot(e->s);
    }
    return e;
  }

  // Precedence, lowest first: OR, AND, NOT, relations, + -, MOD, \, * /, unary -.
  std::unique_ptr<Expr> Bin(std::string op, std::unique_ptr<Expr> a, std::unique_ptr<Expr> b) {
    auto e = std::make_unique<Expr>();
    e->op = Op::kBin;
    e->s = std::move(op);
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

 public:
  std::unique_ptr<Expr> Parse() { return Or(); }

 private:
  std::unique_ptr<Expr> Or() {
    auto a = And();
    while (Word("OR")) a = Bin("OR", std::move(a), And());
    return a;
  }
  std::unique_ptr<Expr> And() {
    auto a = Not();
    while (Word("AND")) a = Bin("AND", std::move(a), Not());
    return a;
  }
  std::unique_ptr<Expr> Not() {
    if (Word("NOT")) {
      auto e = std::make_unique<Expr>();
      e->op = Op::kNot;
      e->args.push_back(Not());
      return e;
    }
    return Relation();
  }
  std::unique_ptr<Expr> Relation() {
    auto a = Sum();
    for (const char* op : {"<>", "<=", ">=", "=", "<", ">"}) {
      if (Sym(op)) return Bin(op, std::move(a), Sum());
    }
    return a;
  }
  std::unique_ptr<Expr> Sum() {
    auto a = Mod();
    for (;;) {
      if (Sym("+")) {
        a = Bin("+", std::move(a), Mod());
      } else if (Sym("-")) {
        a = Bin("-", std::move(a), Mod());
      } else {
        return a;
      }
    }
  }
  std::unique_ptr<Expr> Mod() {
    auto a = IntDiv();
    while (Word("MOD")) a = Bin("MOD", std::move(a), IntDiv());
    return a;
  }
  std::unique_ptr<Expr> IntDiv() {
    auto a = Product();
    while (Sym("\\")) a = Bin("\\", std::move(a), Product());
    return a;
  }
  std::unique_ptr<Expr> Product() {
    auto a = Unary();
    for (;;) {
      if (Sym("*")) {
        a = Bin("*", std::move(a), Unary());
      } else if (Sym("/")) {
        a = Bin("/", std::move(a), Unary());
      } else {
        return a;
      }
    }
  }
  std::unique_ptr<Expr> Unary() {
    if (Sym("-")) {
      auto e = std::make_unique<Expr>();
      e->op = Op::kNeg;
      e->args.push_back(Unary());
      return e;
    }
    return Atom();
  }
  std::unique_ptr<Expr> Atom() {
    Blanks();
    if (p_ >= l_.size()) Fail(line_, "an expression ends the line");
    if (Sym("(")) {
      auto e = Parse();
      Expect(")");
      return e;
    }
    if (Sym("\"")) {
      const std::size_t close = l_.find('"', p_);
      if (close == std::string_view::npos) Fail(line_, "string without its quote");
      auto e = std::make_unique<Expr>();
      e->op = Op::kStr;
      e->s = std::string(l_.substr(p_, close - p_));
      p_ = close + 1;
      return e;
    }
    if (Up(l_.substr(p_, 2)) == "&H") {
      p_ += 2;
      double v = 0;
      while (p_ < l_.size() && std::isxdigit(static_cast<unsigned char>(l_[p_]))) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(l_[p_++])));
        v = v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
      }
      return Number(v);
    }
    if (IsDigit(l_[p_]) || l_[p_] == '.') {
      const std::size_t start = p_;
      while (p_ < l_.size() && (IsDigit(l_[p_]) || l_[p_] == '.')) ++p_;
      return Number(std::atof(std::string(l_.substr(start, p_ - start)).c_str()));
    }
    static const char* const kFunctions[] = {"CHR$", "ASC",   "MID$",  "LEN", "STRING$",
                                             "SPACE$", "INKEY$", "TIMER", "INP"};
    for (const char* f : kFunctions) {
      if (!Word(f)) continue;
      auto e = std::make_unique<Expr>();
      e->op = Op::kCall;
      e->s = f;
      if (Sym("(")) {
        do {
          e->args.push_back(Parse());
        } while (Sym(","));
        Expect(")");
      }
      return e;
    }
    return Variable();
  }
};

// Runs a loaded program.
class Machine {
 public:
  Machine(const Program& program, const FlowScript& script, FlowPlayed& played)
      : p_(program), script_(script), played_(played), vars_(program.slots.size()),
        arrays_(program.slots.size()) {}

  void Run() {
    ScreenSetSize(played_.screen, kScreenRows, kScreenColumns);
    std::size_t pc = 0;
    while (pc < p_.code.size()) {
      if (++played_.steps > script_.maxSteps) throw FlowError("more statements than the script allows");
      const Stmt& st = p_.code[pc];
      line_ = st.line;
      ++pc;
      switch (st.kind) {
        case Kind::kNop: break;
        case Kind::kAssign: Store(*st.target, Eval(*st.args[0])); break;
        case Kind::kDim: {
          const double size = Long(Eval(*st.target->args[0]));
          if (size < 0 || size > 1e7) Fail("DIM of a size out of range");
          arrays_[static_cast<std::size_t>(st.target->slot)].assign(static_cast<std::size_t>(size) + 1,
                                                                    Value{});
          break;
        }
        case Kind::kRead:
          for (const auto& target : st.args) {
            if (dataAt_ >= p_.data.size()) Fail("Out of DATA");
            Value v = p_.data[dataAt_++];
            const bool wantText = target->s.back() == '$';
            if (wantText != v.text && !(wantText && !v.text)) Fail("Syntax error in DATA");
            v.text = wantText;
            Store(*target, v);
          }
          break;
        case Kind::kFor: {
          Store(*st.target, Eval(*st.args[0]));
          Loop loop{st.target->slot, Eval(*st.args[1]).n, Eval(*st.args[2]).n, pc};
          const double v = vars_[static_cast<std::size_t>(loop.slot)].n;
          if (loop.step >= 0 ? v > loop.limit : v < loop.limit) Fail("a FOR that runs no time");
          loops_.push_back(loop);
          break;
        }
        case Kind::kNext: {
          if (loops_.empty()) Fail("NEXT without FOR");
          Loop& loop = loops_.back();
          if (st.target && st.target->slot != loop.slot) Fail("NEXT of another variable");
          Value& v = vars_[static_cast<std::size_t>(loop.slot)];
          v.n += loop.step;
          if (loop.step >= 0 ? v.n <= loop.limit : v.n >= loop.limit) {
            pc = loop.body;
          } else {
            loops_.pop_back();
          }
          break;
        }
        case Kind::kWhile:
          if (Eval(*st.args[0]).n != 0) {
            whiles_.push_back(pc - 1);
          } else {
            int depth = 0;
            for (; pc < p_.code.size(); ++pc) {
              if (p_.code[pc].kind == Kind::kWhile) ++depth;
              if (p_.code[pc].kind == Kind::kWend && depth-- == 0) break;
            }
            if (pc == p_.code.size()) Fail("WHILE without WEND");
            ++pc;
          }
          break;
        case Kind::kWend:
          if (whiles_.empty()) Fail("WEND without WHILE");
          pc = whiles_.back();
          whiles_.pop_back();
          break;
        case Kind::kGoto: pc = st.to; break;
        case Kind::kGosub:
          if (returns_.size() > 100) Fail("GOSUBs too deep");
          returns_.push_back(pc);
          pc = st.to;
          break;
        case Kind::kReturn:
          if (returns_.empty()) Fail("RETURN without GOSUB");
          pc = returns_.back();
          returns_.pop_back();
          break;
        case Kind::kJumpIfNot:
          if (Eval(*st.args[0]).n == 0) pc = st.to;
          break;
        case Kind::kJump: pc = st.to; break;
        case Kind::kColor: {
          const int fg = st.hasFirst ? Int(Eval(*st.args[0])) : kScreenKeep;
          const int bg = st.hasSecond ? Int(Eval(*st.args[1])) : kScreenKeep;
          if ((st.hasFirst && (fg < 0 || fg > 31)) || (st.hasSecond && (bg < 0 || bg > 15))) {
            Fail("COLOR outside 0-31, 0-15");
          }
          ScreenColor(played_.screen, fg, bg);
          break;
        }
        case Kind::kLocate: {
          const int row = st.hasFirst ? Int(Eval(*st.args[0])) : played_.screen.row;
          const int col = st.hasSecond ? Int(Eval(*st.args[1])) : played_.screen.col;
          if (row < 1 || row > played_.screen.rows || col < 1 || col > played_.screen.columns) {
            Fail("LOCATE outside the screen");
          }
          ScreenLocate(played_.screen, row, col);
          break;
        }
        case Kind::kPrint:
          for (const auto& e : st.args) {
            const Value v = Eval(*e);
            if (!v.text) Fail("PRINT of a number");
            ScreenPrint(played_.screen, v.s);
          }
          break;
        case Kind::kCls: ScreenClear(played_.screen); break;
        case Kind::kWidth: {
          // The text mode of that size, cleared; rows left out stay.
          const int cols = Int(Eval(*st.args[0]));
          const int rows = st.hasSecond ? Int(Eval(*st.args[1])) : played_.screen.rows;
          if (!st.hasFirst || (cols != 40 && cols != 80) || (rows != 25 && rows != 43 && rows != 50)) {
            Fail("WIDTH other than 40 or 80 columns and 25, 43 or 50 rows");
          }
          ScreenSetSize(played_.screen, rows, cols);
          break;
        }
        case Kind::kEnd: pc = p_.code.size(); break;
        case Kind::kOut: Out(Int(Eval(*st.args[0])), Int(Eval(*st.args[1]))); break;
        case Kind::kBlinkOff: played_.blinkOff = true; break;
        case Kind::kPalette: {
          const int n = Int(Eval(*st.args[0]));
          if (n < 0 || n > 15) Fail("PALETTE of no attribute");
          played_.egaPalette[n] = Int(Eval(*st.args[1]));
          break;
        }
        case Kind::kPaletteColor: {
          const int n = Int(Eval(*st.args[0]));
          if (n < 0 || n > 15) Fail("_PALETTECOLOR of no attribute");
          played_.rgbPalette[n] = static_cast<int>(static_cast<long long>(Eval(*st.args[1]).n) & 0xFFFFFF);
          break;
        }
        case Kind::kDelay: {
          const double d = Eval(*st.args[0]).n;
          if (d < 0) Fail("_DELAY of a negative time");
          played_.delayed += d;
          played_.elapsed += d;
          ++played_.delays;
          idle_ = 0;
          break;
        }
      }
    }
    if (script_.onAsk) script_.onAsk(static_cast<int>(played_.keysTaken) - 1, played_.screen);
  }

 private:
  struct Loop {
    int slot;
    double limit;
    double step;
    std::size_t body;
  };

  [[noreturn]] void Fail(const std::string& why) const { Program::Fail(line_, why); }

  int Int(const Value& v) const {
    if (v.text) Fail("a string where a number belongs");
    const double r = std::nearbyint(v.n);
    if (r < -32768 || r > 32767) Fail("Overflow");
    return static_cast<int>(r);
  }

  // A long integer (&): QBasic's and QB64's 32 bits.
  double Long(const Value& v) const {
    if (v.text) Fail("a string where a number belongs");
    const double r = std::nearbyint(v.n);
    if (r < -2147483648.0 || r > 2147483647.0) Fail("Overflow");
    return r;
  }

  // An index: an integer, or with longs beyond it.
  std::size_t Index(const Value& v, std::size_t size) const {
    const double i = Long(v);
    if (i < 0 || i >= static_cast<double>(size)) Fail("Subscript out of range");
    return static_cast<std::size_t>(i);
  }

  void Store(const Expr& target, Value v) {
    const bool text = target.s.back() == '$';
    if (text != v.text) Fail("Type mismatch");
    if (target.s.back() == '%') v.n = Int(v);
    if (target.s.back() == '&') v.n = Long(v);
    if (target.op == Op::kIndex) {
      std::vector<Value>& array = arrays_[static_cast<std::size_t>(target.slot)];
      array[Index(Eval(*target.args[0]), array.size())] = std::move(v);
    } else {
      vars_[static_cast<std::size_t>(target.slot)] = std::move(v);
    }
  }

  void Out(int port, int value) {
    if (port != 0x3C0) Fail("OUT to a port other than &H3C0");
    if (!flipFlopKnown_) Fail("OUT &H3C0 before a read of &H3DA");
    if (!valueNext_) {
      if ((value & 0x20) == 0) Fail("the index turns the display off");
      index_ = value & 0x1F;
      valueNext_ = true;
      return;
    }
    if (index_ != 0x10 || (value & ~0x08) != 0x04) Fail("a register write that changes more than blinking");
    played_.blinkOff = (value & 0x08) == 0;
    valueNext_ = false;
  }

  double Clock() {
    played_.elapsed += script_.clockStep;
    idle_ = 0;
    double t = std::fmod(script_.clockStart + played_.elapsed, 86400.0);
    if (script_.timerTick > 0) t = std::floor(t / script_.timerTick) * script_.timerTick;
    return t;
  }

  std::string Inkey() {
    if (lastGiven_) {
      lastGiven_ = false;
      if (script_.onAsk) script_.onAsk(static_cast<int>(played_.keysTaken) - 1, played_.screen);
    } else if (!askedOnce_) {
      if (script_.onAsk) script_.onAsk(-1, played_.screen);
    }
    askedOnce_ = true;
    if (played_.keysTaken < script_.keys.size()) {
      lastGiven_ = true;
      return script_.keys[played_.keysTaken++];
    }
    if (++idle_ > 100000) Fail("waits for a key after the last one");
    return "";
  }

  Value Call(const Expr& e) {
    Value r;
    const std::string& f = e.s;
    const auto arg = [&](std::size_t i) {
      if (i >= e.args.size()) Fail(f + " misses an argument");
      return Eval(*e.args[i]);
    };
    if (f == "INKEY$" || f == "TIMER") {
      if (!e.args.empty()) Fail(f + " takes no argument");
      if (f == "TIMER") {
        r.n = Clock();
      } else {
        r.text = true;
        r.s = Inkey();
      }
      return r;
    }
    if (f == "CHR$") {
      const int c = Int(arg(0));
      if (c < 0 || c > 255) Fail("Illegal function call: CHR$");
      r.text = true;
      r.s = std::string(1, static_cast<char>(c));
    } else if (f == "ASC") {
      const Value s = arg(0);
      if (!s.text || s.s.empty()) Fail("Illegal function call: ASC");
      r.n = static_cast<unsigned char>(s.s[0]);
    } else if (f == "LEN") {
      const Value s = arg(0);
      if (!s.text) Fail("Type mismatch: LEN");
      r.n = static_cast<double>(s.s.size());
    } else if (f == "MID$") {
      const Value s = arg(0);
      const int start = Int(arg(1));
      if (!s.text || start < 1) Fail("Illegal function call: MID$");
      const int n = e.args.size() > 2 ? Int(arg(2)) : 32767;
      if (n < 0) Fail("Illegal function call: MID$");
      r.text = true;
      if (static_cast<std::size_t>(start) <= s.s.size()) {
        r.s = s.s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
      }
    } else if (f == "STRING$" || f == "SPACE$") {
      const int n = Int(arg(0));
      int c = ' ';
      if (f == "STRING$") {
        const Value v = arg(1);
        c = v.text ? (v.s.empty() ? -1 : static_cast<unsigned char>(v.s[0])) : Int(v);
      }
      if (n < 0 || c < 0 || c > 255) Fail("Illegal function call: " + f);
      r.text = true;
      r.s.assign(static_cast<std::size_t>(n), static_cast<char>(c));
    } else if (f == "INP") {
      if (Int(arg(0)) == 0x3DA) {
        flipFlopKnown_ = true;
        valueNext_ = false;
      }
      r.n = 0;
    }
    return r;
  }

  Value Eval(const Expr& e) {
    switch (e.op) {
      case Op::kNum: return Value{false, e.n, {}};
      case Op::kStr: return Value{true, 0, e.s};
      case Op::kVar: {
        const Value& v = vars_[static_cast<std::size_t>(e.slot)];
        if (e.s.back() == '$' && !v.text) return Value{true, 0, {}};
        return v;
      }
      case Op::kIndex: {
        const std::vector<Value>& array = arrays_[static_cast<std::size_t>(e.slot)];
        const Value& v = array[Index(Eval(*e.args[0]), array.size())];
        if (e.s.back() == '$' && !v.text) return Value{true, 0, {}};
        return v;
      }
      case Op::kCall: return Call(e);
      case Op::kNeg: {
        Value v = Eval(*e.args[0]);
        if (v.text) Fail("Type mismatch");
        v.n = -v.n;
        return v;
      }
      case Op::kNot: return Value{false, static_cast<double>(~Int(Eval(*e.args[0]))), {}};
      case Op::kBin: break;
    }
    const Value a = Eval(*e.args[0]);
    const Value b = Eval(*e.args[1]);
    const std::string& op = e.s;
    if (a.text != b.text) Fail("Type mismatch: " + op);
    if (a.text) {
      if (op == "+") return Value{true, 0, a.s + b.s};
      const int c = a.s.compare(b.s);
      bool t = false;
      if (op == "=") t = c == 0;
      else if (op == "<>") t = c != 0;
      else if (op == "<") t = c < 0;
      else if (op == ">") t = c > 0;
      else if (op == "<=") t = c <= 0;
      else if (op == ">=") t = c >= 0;
      else Fail("Type mismatch: " + op);
      return Value{false, t ? -1.0 : 0.0, {}};
    }
    double r = 0;
    if (op == "+") r = a.n + b.n;
    else if (op == "-") r = a.n - b.n;
    else if (op == "*") r = a.n * b.n;
    else if (op == "/") {
      if (b.n == 0) Fail("Division by zero");
      r = a.n / b.n;
    } else if (op == "\\" || op == "MOD") {
      const int x = Int(a);
      const int y = Int(b);
      if (y == 0) Fail("Division by zero");
      r = op == "\\" ? x / y : x % y;
    } else if (op == "AND") r = Int(a) & Int(b);
    else if (op == "OR") r = Int(a) | Int(b);
    else {
      bool t = false;
      if (op == "=") t = a.n == b.n;
      else if (op == "<>") t = a.n != b.n;
      else if (op == "<") t = a.n < b.n;
      else if (op == ">") t = a.n > b.n;
      else if (op == "<=") t = a.n <= b.n;
      else if (op == ">=") t = a.n >= b.n;
      r = t ? -1 : 0;
    }
    return Value{false, r, {}};
  }

  const Program& p_;
  const FlowScript& script_;
  FlowPlayed& played_;
  std::vector<Value> vars_;
  std::vector<std::vector<Value>> arrays_;
  std::vector<Loop> loops_;
  std::vector<std::size_t> whiles_;
  std::vector<std::size_t> returns_;
  std::size_t dataAt_ = 0;
  int line_ = 0;
  bool lastGiven_ = false;
  bool askedOnce_ = false;
  std::size_t idle_ = 0;
  bool flipFlopKnown_ = false;
  bool valueNext_ = false;
  int index_ = 0;
};

}  // namespace

std::string PlayFlow(std::string_view program, const FlowScript& script, FlowPlayed& played) {
  played = FlowPlayed{};
  for (int& v : played.egaPalette) v = -1;
  for (int& v : played.rgbPalette) v = -1;
  try {
    Program loaded;
    loaded.Load(program);
    Machine machine(loaded, script, played);
    machine.Run();
  } catch (const FlowError& error) {
    return error.what();
  }
  return "";
}
