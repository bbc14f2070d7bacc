# make run   : set up, build and start the program
# make test  : set up, build and run every suite, each also when one before it failed; names what failed
# make build : build only
# make demo  : the program against seeded stand-in servers on loopback, with a private home
OUT ?= out
JOBS ?= $(shell nproc)
export KELVARO_CONTENT_SERVER_URL
export KELVARO_RELEASE_SERVER_URL

.PHONY: setup build web web-test host run test test-layers test-host test-web test-e2e test-gtk-road test-gtk test-orca test-fuzz demo demo-build clean bench-sql bench-bridge bench-people bench-people-gtk bench-harness bench-start

setup:
	tools/setup.sh

web:
	cd web && npm run build

# The front end built against the local stand-in servers on fixed loopback ports, into
# build-test/; the harness packs this one, the GTK program the production build/.
web-test:
	cd web && KELVARO_CONTENT_SERVER_URL=http://127.0.0.1:47801 \
	  KELVARO_RELEASE_SERVER_URL=http://127.0.0.1:47802 KZV_FRONTEND_OUT=../build-test npm run build

host: web
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(OUT) -j $(JOBS)

build: host

run: setup build
	$(OUT)/host/platform/gtk/kzv

test: setup
	$(MAKE) web-test
	$(MAKE) build
	OUT=$(OUT) MAKE="$(MAKE)" tools/run-tests.sh

test-layers:
	tools/check-layers.sh

test-host:
	tools/with-session.sh ctest --test-dir $(OUT) --output-on-failure -j $(JOBS) --timeout 300

test-web:
	cd web && npm test

test-e2e:
	tools/with-session.sh npm --prefix web run e2e

# The main road (sign in, rebuild, convert, save, import, sign out) on the GTK program built
# against the stand-ins, started by WebKitGTK's WebDriver and driven with real X input on a
# private display; screenshots go to tests/artifacts/.
test-gtk-road:
	$(MAKE) test-gtk GTK_TESTS=tests/gtk/road.test.mjs

# What the Orca screen reader says along the road, walked by keys, judged point by point; its
# speech goes to tests/artifacts/orca-speech.txt. Orca ends every other Orca of this user, and
# the walk takes several minutes, so it is not part of test-gtk.
test-orca:
	$(MAKE) test-gtk GTK_TESTS=tests/gtk/orca.test.mjs

# Everything on the GTK program under a private display: the main road, the window as a person
# meets it (focus, resizing, a dialog taller than the window, both colour schemes), the window
# under the desktop's text scale, the version check across two starts with the web view's cache
# in play, what AT-SPI reports, the sign-in and a long import by keys, and `make demo`'s
# hand-over. One file at a time, since each opens the stand-ins' fixed ports.
GTK_TESTS ?= tests/gtk/road.test.mjs tests/gtk/window.test.mjs tests/gtk/accessibility.test.mjs tests/gtk/keyboard-run.test.mjs tests/gtk/text-scale.test.mjs tests/gtk/update-check.test.mjs tests/gtk/focus.test.mjs tests/gtk/demo.test.mjs
test-gtk:
	cmake --build $(OUT) -j $(JOBS) --target kzv-local kzv-gtk-shot kzv-gtk-drag-source kzv-atspi-probe
	KZV_OUT=$(CURDIR)/$(OUT) PATH=$(CURDIR)/web/node_modules/.bin:$$PATH tools/with-session.sh node --test --test-concurrency=1 $(GTK_TESTS)

# The stand-ins on loopback, seeded; the program built against them, started with a private
# home and keyring. The build's output goes to a log that is shown only when the build fails;
# once the window is up it prints the API key and the sample list to use.
demo:
	@tools/quiet-build.sh $(CURDIR)/$(OUT)/demo-build.log $(MAKE) --no-print-directory demo-build
	@PATH=$(CURDIR)/web/node_modules/.bin:$$PATH node tools/demo.mjs $(OUT)/host/platform/gtk/kzv-local $(CURDIR)/$(OUT)/demo-program.log

demo-build: setup web-test
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(OUT) -j $(JOBS) --target kzv-local

clean:
	rm -rf $(OUT) build build-test web/.svelte-kit

# Builds every libFuzzer target in a clang build of its own and runs each for about 20 seconds.
test-fuzz:
	CC=clang CXX=clang++ cmake -S . -B out-fuzz -DKZV_FUZZ=ON -DKZV_GTK=OFF -DKZV_HARNESS=OFF
	@targets=$$(cmake --build out-fuzz --target help | sed -nE 's/^(\.\.\. )?([A-Za-z0-9_]+_fuzz)(: .*)?$$/\2/p' | sort -u); \
	test -n "$$targets" || { echo "no fuzz targets found"; exit 1; }; \
	cmake --build out-fuzz -j $(JOBS) --target $$targets || exit 1; \
	failed=; for t in $$targets; do \
	  bin=$$(find out-fuzz -type f -perm -u+x -name $$t | head -n 1); \
	  mkdir -p out-fuzz/corpus/$$t; \
	  echo "fuzzing $$t"; \
	  $$bin -max_total_time=20 -print_final_stats=1 out-fuzz/corpus/$$t || { echo "fuzz target failed: $$t"; failed="$$failed $$t"; }; \
	done; \
	test -z "$$failed" || { echo "failed fuzz targets:$$failed"; exit 1; }

# Person-row inserts through the SQL service against a bare SQLite loop (prints rates and ratio).
bench-sql:
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $(OUT) -j 4 --target kzv_sql_bench && $(OUT)/host/services/sql/bench/kzv_sql_bench

# The bridge's round trip in the GTK web view against a bare custom-scheme fetch (prints medians
# and their ratio), on a virtual display with a private home.
bench-bridge:
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $(OUT) -j 4 --target kzv-bench-bridge && xvfb-run -a -s "-screen 0 1280x1024x24" tools/with-session.sh $(OUT)/host/platform/gtk/bench/kzv-bench-bridge

# Process start to the first frame with the title bar against an empty WebKitGTK window with a
# blank custom-scheme page, alternating (prints medians of every step and the ratio).
bench-start:
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $(OUT) -j 4 --target kzv-bench-start && xvfb-run -a -s "-screen 0 1280x1024x24" tools/with-session.sh $(OUT)/host/platform/gtk/bench/kzv-bench-start $(BENCH_ARGS)

# The person-directory rebuild through the harness in headless Chromium against its floors (prints rates, split and ratio).
bench-people: web
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $(OUT) -j 4 --target kzv-harness kzv_sql_bench && KZV_HARNESS=$(CURDIR)/$(OUT)/host/platform/harness/kzv-harness KZV_SQL_BENCH=$(CURDIR)/$(OUT)/host/services/sql/bench/kzv_sql_bench PATH=$(CURDIR)/web/node_modules/.bin:$$PATH tools/with-session.sh node tests/bench/people-rebuild.mjs

# One request from headless Chromium to kzv-harness (an asset and a bridge call) against a bare
# fetch to a minimal loopback server in the same run (prints medians, split and ratios).
bench-harness: web-test
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $(OUT) -j 4 --target kzv-harness kzv-harness-bare && KZV_HARNESS=$(CURDIR)/$(OUT)/host/platform/harness/kzv-harness KZV_HARNESS_BARE=$(CURDIR)/$(OUT)/host/platform/harness/kzv-harness-bare tools/with-session.sh node tests/bench/harness-roundtrip.mjs

# The start gate's person-directory rebuild in the GTK program, 50,000 persons from the content
# stand-in, against its floors (prints rates, split and ratio). The program is packed with the
# test front end (build-test/), so the ordinary out/ build serves. Opens the stand-ins' fixed
# ports: run it in a network namespace of its own when others use them.
bench-people-gtk: web-test
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $(OUT) -j 4 --target kzv-bench-people kzv_sql_bench && KZV_BENCH_PEOPLE=$(CURDIR)/$(OUT)/host/platform/gtk/bench/kzv-bench-people KZV_SQL_BENCH=$(CURDIR)/$(OUT)/host/services/sql/bench/kzv_sql_bench xvfb-run -a -s "-screen 0 1280x1024x24" tools/with-session.sh node tests/bench/people-rebuild-gtk.mjs $(PERSONS)
