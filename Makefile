# make run   : set up, build and start the program
# make test  : set up, build and run every test
# make build : build only
OUT ?= out
JOBS ?= $(shell nproc)
export KELVARO_CONTENT_SERVER_URL
export KELVARO_RELEASE_SERVER_URL

.PHONY: setup build web host run test test-host test-web test-e2e clean

setup:
	tools/setup.sh

web:
	cd web && npm run build

host: web
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(OUT) -j $(JOBS)

build: host

run: setup build
	$(OUT)/host/platform/gtk/kzv

test: setup build
	$(MAKE) test-host test-web test-e2e

test-host:
	tools/with-session.sh ctest --test-dir $(OUT) --output-on-failure -j $(JOBS) --timeout 300

test-web:
	cd web && npm test

test-e2e:
	tools/with-session.sh npm --prefix web run e2e

clean:
	rm -rf $(OUT) build web/.svelte-kit
