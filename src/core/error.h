// The one error value of every command and business module.
#pragma once
#include <stdexcept>
#include <string>

namespace tavrel {

// Thrown by modules and command bodies; the command layer turns it into the
// single JSON string the front end receives.
class AppError : public std::exception {
 public:
  enum class Kind { Db, Json, Message };

  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    display_ = kind_ == Kind::Db ? "database error: " + detail_ : detail_;
  }
  static AppError db(std::string detail) { return {Kind::Db, std::move(detail)}; }
  static AppError json(std::string detail) { return {Kind::Json, std::move(detail)}; }
  static AppError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static AppError no_rows() { return db("Query returned no rows"); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // What the user sees: "database error: ..." for Db, the text alone otherwise.
  const std::string& display() const { return display_; }
  // Variant name with its payload, for the fatal start-up message only.
  std::string debug() const {
    const char* name = kind_ == Kind::Db ? "Db" : kind_ == Kind::Json ? "Json" : "Message";
    return std::string(name) + "(" + detail_ + ")";
  }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  Kind kind_;
  std::string detail_;
  std::string display_;
};

}  // namespace tavrel
