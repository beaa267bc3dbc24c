# Front door: `make demo` and `make test` install what is missing, build, then run.
PACKAGES := g++ cmake ninja-build libncurses-dev libgtest-dev tmux
BUILD_DIR := build
CMAKE_FLAGS ?=

.PHONY: demo test build deps clean

demo: build
	$(BUILD_DIR)/tervane d

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

build: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS); \
	fi
	cmake --build $(BUILD_DIR)

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "These Debian packages are missing:$$missing"; \
	    echo "Install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    echo "then run make again."; \
	    exit 1; \
	  fi; \
	fi

clean:
	rm -rf $(BUILD_DIR)
