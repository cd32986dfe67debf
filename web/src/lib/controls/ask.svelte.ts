// The page's own yes/no questions and notices, drawn by `AskHost` in the root layout.
// The browser's boxes are not used: the window titles them with the page's address
// ("JavaScript - velko://localhost/") and they block the page while they show.
//
//   if (await ask('Clear entire queue?', 'Clear')) clear();
//   await tell('Please select a program first.');
//
// One question shows at a time; later ones wait in order.

export interface Question {
  text: string;
  yes: string;
  // Null for a notice, which has one button only.
  no: string | null;
  answer: (yes: boolean) => void;
}

class Asking {
  current = $state<Question | null>(null);
  private waiting: Question[] = [];

  put(q: Omit<Question, 'answer'>): Promise<boolean> {
    return new Promise((resolve) => {
      const question: Question = {
        ...q,
        answer: (yes) => {
          resolve(yes);
          this.current = this.waiting.shift() ?? null;
        }
      };
      if (this.current) this.waiting.push(question);
      else this.current = question;
    });
  }
}

export const asking = new Asking();

export const ask = (text: string, yes = 'OK', no = 'Cancel') => asking.put({ text, yes, no });
export const tell = (text: string) => asking.put({ text, yes: 'OK', no: null }).then(() => {});
