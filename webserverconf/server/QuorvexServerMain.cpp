/*
 * Runs the supervisor; its application object lives until main returns.
 */
#include "webserverconf/server/QuorvexServerApp.h"

int main(int argc, char** argv) {
  CQuorvexServerApp app;
  return app.Main(argc, argv);
}
