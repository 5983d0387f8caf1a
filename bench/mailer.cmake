# Composing and sending a mail with a 100 KB attachment to aiosmtpd on 127.0.0.1, against
# libcurl's SMTP upload of the same message in the same run.
pkg_check_modules(CURL_FOR_BENCH REQUIRED IMPORTED_TARGET libcurl)
tamrel_bench(mailer_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/MailerBench.cpp
             LIBS tamrel_mailer PkgConfig::CURL_FOR_BENCH)
target_compile_definitions(mailer_bench PRIVATE TAMREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
