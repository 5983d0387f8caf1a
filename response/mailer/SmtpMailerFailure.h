#pragma once
// Inside CSmtpMailer a failing step raises its code; Send() and Compose() catch it and turn it
// into the result. It never leaves the mailer.

struct SmtpFailure {
  int code;  // a mailer code (-1 ... -7) or an errno value of the connection
};
